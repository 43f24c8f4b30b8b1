// The search beyond the names: Unicode's aliases and CLDR's keywords. Expected characters
// come from the data files in data/ucd and data/cldr, read here on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/alias_search.hpp"
#include "core/json_write.hpp"
#include "core/locale_chain.hpp"
#include "core/search.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"

namespace charvex {
namespace {

// Both paths are macros that the build has to define as string literals.
const std::filesystem::path UCD_DIR = CHARVEX_UCD_DIR;
const std::filesystem::path CLDR_DIR = CHARVEX_CLDR_DIR;

struct AliasLine {
  char32_t cp;
  int kind;  // 0 alias or keyword, 1 short name
  std::string text;  // as the file writes it
};

// Opened as binary with a final carriage return removed, so that files with either kind of line
// end give the same lines. A file that cannot be opened gives no lines rather than an error, so
// callers have to notice missing data themselves.
std::vector<std::string> lines_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// Stops at the first character that is no hex digit, and throws when there is none at the start,
// so a malformed data line ends the test with an exception.
char32_t hex(const std::string& s) { return static_cast<char32_t>(std::stoul(s, nullptr, 16)); }

// NameAliases.txt ("00A0;NBSP;abbreviation") and the "=" lines of NamesList.txt.
const std::vector<AliasLine>& unicode_aliases() {
  // Parsed on the first call and kept for the whole run, so the returned reference stays valid;
  // cldr_lines reads its file anew at each call.
  static const std::vector<AliasLine> aliases = [] {
    std::vector<AliasLine> out;
    for (const std::string& line : lines_of(UCD_DIR / "NameAliases.txt")) {
      if (line.empty() || line[0] == '#') continue;
      const auto a = line.find(';'), b = line.find(';', a + 1);
      // In "00A0;NBSP;abbreviation" the semicolons are at 4 and 9, so this takes the four
      // characters from 5, "NBSP". Both sources are stored as kind 0.
      out.push_back({hex(line.substr(0, a)), 0, line.substr(a + 1, b - a - 1)});
    }
    // The entry whose "=" lines follow; none before the first entry or after a heading.
    char32_t at = 0;
    bool in_entry = false;
    for (const std::string& line : lines_of(UCD_DIR / "NamesList.txt")) {
      const auto tab = line.find('\t');
      // An entry line starts with four to six upper-case hex digits and a tab right after them.
      // The upper bound also turns away npos, the result for a line without a tab.
      if (tab >= 4 && tab <= 6 && line.find_first_not_of("0123456789ABCDEF") == tab) {
        at = hex(line.substr(0, tab));
        in_entry = true;
      } else if (line.starts_with("@")) {
        in_entry = false;
      } else if (line.starts_with("\t= ") && in_entry) {
        // Skips the tab, the equals sign and the space. Other indented lines leave in_entry alone,
        // so aliases after them still belong to the same character.
        out.push_back({at, 0, line.substr(3)});
      }
    }
    return out;
  }();
  return aliases;
}

// data/cldr/LOCALE.txt: "U+2714<TAB>keyword<TAB>tick".
std::vector<AliasLine> cldr_lines(const std::string& locale) {
  std::vector<AliasLine> out;
  for (const std::string& line : lines_of(CLDR_DIR / (locale + ".txt"))) {
    if (line.empty() || line[0] == '#') continue;
    const auto a = line.find('\t'), b = line.find('\t', a + 1);
    // In "U+2714<TAB>keyword<TAB>tick" the tabs are at 6 and 14: four digits from 2 give the code
    // point, seven characters from 7 the kind, and the rest from 15 is the text, which may hold
    // spaces.
    out.push_back({hex(line.substr(2, a - 2)), line.substr(a + 1, b - a - 1) == "name" ? 1 : 0,
                   line.substr(b + 1)});
  }
  return out;
}

bool has_line(const std::vector<AliasLine>& lines, char32_t cp, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const AliasLine& l) { return l.cp == cp && l.text == text; });
}

// ---- the cases people type ----------------------------------------------------------

struct Case {
  const char* what;
  std::string query;
  std::string locale;
  std::string source;  // "ucd" or the CLDR file the expected text comes from
  char32_t expected;
  std::string text;    // the text as the data file writes it
};

// Each row is checked against the data file first and against the search second, so a failure
// tells changed data from a changed search.
TEST(AliasSearch, FindsCharactersByTheirAliasesAndKeywords) {
  const Case cases[] = {
      {"NamesList spells lambda", "lambda", "", "ucd", 0x3BB, "lambda"},
      {"NamesList's Eszett", "eszett", "", "ucd", 0xDF, "Eszett"},
      {"in upper case", "ESZETT", "", "ucd", 0xDF, "Eszett"},
      {"an abbreviation of NameAliases", "nbsp", "", "ucd", 0xA0, "NBSP"},
      {"another abbreviation", "zwj", "", "ucd", 0x200D, "ZWJ"},
      {"a correction of a name", "gha", "", "ucd", 0x1A2, "LATIN CAPITAL LETTER GHA"},
      {"a formal alternate name", "byte order mark", "", "ucd", 0xFEFF, "BYTE ORDER MARK"},
      {"an inner match", "ambd", "", "ucd", 0x3BB, "lambda"},
      {"an English keyword", "smile", "", "en", 0x1F60A, "smile"},
      {"an English keyword, whatever the locale", "smile", "de_AT", "en", 0x1F60A, "smile"},
      {"British English through en_001", "tick", "en_GB", "en_GB", 0x2714, "tick"},
      {"Austrian German through German", "herz", "de_AT", "de", 0x2764, "Herz"},
      {"a German short name of two words", "rotes herz", "de_DE", "de", 0x2764, "rotes Herz"},
      {"Japanese, without spaces", "\u7B11\u9854", "ja_JP", "ja", 0x1F600,
       "\u7B11\u9854"},
      {"Canadian French keeps French where it says nothing", "sourire", "fr_CA", "fr_CA", 0x1F600,
       "grand sourire"},
  };
  for (const Case& c : cases) {
    // One arm returns a temporary, so the conditional gives a vector of its own, and the const
    // reference keeps it alive until the end of this round.
    const auto& lines = c.source == "ucd" ? unicode_aliases() : cldr_lines(c.source);
    ASSERT_TRUE(has_line(lines, c.expected, c.text)) << c.what << ": not in the data file";
    const auto got = search_characters(c.query, c.locale);
    const auto it = std::find_if(got.begin(), got.end(),
                                 [&](const CharEntry& e) { return e.code_point == c.expected; });
    ASSERT_NE(it, got.end()) << c.what;
    // The search reports the text that matched in lower case, not what was typed: the query "ambd"
    // must come back with "lambda", and "nbsp" with "nbsp" although the file writes "NBSP".
    EXPECT_EQ(it->matched_alias, to_lower_full(c.text)) << c.what;
    EXPECT_EQ(it->text, utf8_encode(c.expected)) << c.what;
    EXPECT_EQ(it->name, character_name(c.expected).value_or("")) << c.what;
  }
}

// The characters found only through an alias or keyword, with the text that matched.
std::vector<std::pair<char32_t, std::string>> alias_part(const std::vector<CharEntry>& got) {
  // Keeps the order of the results, so comparing two of these lists compares the ranking too.
  std::vector<std::pair<char32_t, std::string>> out;
  for (const CharEntry& e : got) {
    if (!e.matched_alias.empty()) out.emplace_back(e.code_point, e.matched_alias);
  }
  return out;
}

// Each word is searched twice, as typed on a plain keyboard and as the data spells it. The
// expected character must be found with its text unfolded, and the two searches must agree on the
// whole list of alias matches.
TEST(AliasSearch, WordsTypedWithoutAccentsOrLigaturesFindTheKeywordsThatHaveThem) {
  const struct {
    const char* what;
    std::string typed;
    std::string written;  // the same word as the data file spells it
    std::string locale;
    std::string source;
    char32_t expected;
    std::string text;
  } cases[] = {
      {"French oe for the ligature", "coeur", "cœur", "fr_FR", "fr", 0x2665, "cœur"},
      {"in capitals", "COEUR", "CŒUR", "fr_FR", "fr", 0x2665, "cœur"},
      {"French e for e grave", "fleche", "flèche", "fr_FR", "fr", 0x2190, "flèche"},
      {"German ss for the sharp s", "schliessende runde", "schließende runde", "de_DE", "de",
       0x0029, "schließende runde Klammer"},
      {"Danish ae for the ligature", "saetningsopdeling", "sætningsopdeling", "da_DK", "da",
       0x002C, "sætningsopdeling"},
      {"Norwegian ae for the ligature", "styrefjaer", "styrefjær", "nb_NO", "no", 0x21A2,
       "pil venstre med styrefjær"},
      {"an accented alias of NamesList", "milreis", "milréis", "", "ucd", 0x24,
       "milréis, escudo"},
      {"the accent typed as a combining mark", "flèche", "flèche", "fr_FR", "fr",
       0x2190, "flèche"},
  };
  for (const auto& c : cases) {
    const auto& lines = c.source == "ucd" ? unicode_aliases() : cldr_lines(c.source);
    ASSERT_TRUE(has_line(lines, c.expected, c.text)) << c.what << ": not in the data file";
    const std::string locale = cldr_locale_from_posix(c.locale);
    const auto typed = alias_part(search_characters(c.typed, locale));
    const auto written = alias_part(search_characters(c.written, locale));
    EXPECT_TRUE(std::find(typed.begin(), typed.end(),
                          std::make_pair(c.expected, to_lower_full(c.text))) != typed.end())
        << c.what;
    // Compares only the alias parts because names are not folded, so the two spellings may differ
    // in what they find by name.
    EXPECT_EQ(typed, written) << c.what;
  }
}

// The first half wants the character itself and nothing else for a query of one character. The
// second half shows that neither spelling of a longer word matches a name, so whatever is found
// comes from an alias or keyword.
TEST(AliasSearch, TheNamesAreNotFoldedAndOneCharacterAsksForItself) {
  // Folded, "e" or "ss" would be inside thousands of names and keywords.
  const struct {
    const char* what;
    std::string query;
    std::string locale;
    std::vector<char32_t> expected;
  } cases[] = {
      {"e acute alone", "é", "fr", {0xE9}},
      {"the sharp s alone", "ß", "de", {0xDF}},
      {"the ligature alone", "œ", "fr", {0x153}},
  };
  for (const auto& c : cases) {
    std::vector<char32_t> got;
    for (const CharEntry& e : search_characters(c.query, c.locale)) got.push_back(e.code_point);
    EXPECT_EQ(got, c.expected) << c.what;
  }
  for (const char* query : {"fleche", "flèche", "coeur", "cœur", "strasse"}) {
    EXPECT_TRUE(search_names(query).empty()) << query;
    for (const CharEntry& e : search_characters(query, "fr")) {
      EXPECT_FALSE(e.matched_alias.empty()) << query << ": found by its name";
    }
  }
}

// The rows come in contrasts: the same word and character are found under one locale and not under
// another, so a keyword set that is searched when it should not be fails here as well as one that
// is left out.
TEST(AliasSearch, KeywordsFollowTheLocaleAndItsParentsOnly) {
  const struct {
    const char* what;
    std::string query;
    std::string locale;
    char32_t cp;
    bool found;
  } cases[] = {
      {"English alone has no tick for the check mark", "tick", "", 0x2714, false},
      {"nor has American English", "tick", "en_US", 0x2714, false},
      {"Australian English inherits it from en_001", "tick", "en_AU", 0x2714, true},
      {"German keywords need a German locale", "herz", "", 0x2764, false},
      {"French names the grinning face \"visage rieur\"", "rieur", "fr", 0x1F600, true},
      {"Canadian French replaces them with its own", "rieur", "fr_CA", 0x1F600, false},
      {"a C locale is English", "herz", "C", 0x2764, false},
  };
  for (const auto& c : cases) {
    // A locale that converts to an empty text is passed on as the row writes it, so the search has
    // to handle that raw form too.
    const auto got = search_characters(c.query, cldr_locale_from_posix(c.locale).empty()
                                                    ? c.locale
                                                    : cldr_locale_from_posix(c.locale));
    const bool found = std::any_of(got.begin(), got.end(),
                                   [&](const CharEntry& e) { return e.code_point == c.cp; });
    EXPECT_EQ(found, c.found) << c.what;
  }
}

// The search locale is shared by the whole process and used by searches that name none. The first
// check needs it unset, and the last step clears it again so that later tests start from the same
// state.
TEST(AliasSearch, TheSearchLocaleIsUsedUntilChanged) {
  const auto has_tick = [] {
    const auto got = search_characters("tick");
    return std::any_of(got.begin(), got.end(), [](const CharEntry& e) { return e.code_point == 0x2714; });
  };
  EXPECT_FALSE(has_tick());
  set_search_locale("en_GB");
  EXPECT_TRUE(has_tick());
  set_search_locale("");
  EXPECT_FALSE(has_tick());
}

// Asks for each locale both in the program's own list and as a data file, since the other tests
// compare the two.
TEST(AliasSearch, ShipsEnglishAndItsRegions) {
  const auto locales = keyword_locales();
  for (const char* id : {"en", "en_001", "en_GB", "de", "fr", "fr_CA", "ja"}) {
    EXPECT_NE(std::find(locales.begin(), locales.end(), id), locales.end()) << id;
    EXPECT_TRUE(std::filesystem::exists(CLDR_DIR / (std::string(id) + ".txt"))) << id;
  }
  EXPECT_TRUE(std::is_sorted(locales.begin(), locales.end()));
}

// The results must begin with exactly what search_names gives, in the same order, and the alias
// matches follow without repeating any of those characters. Some queries match names, some
// aliases, and short ones such as "a" put the limit to use.
TEST(AliasSearch, NameMatchesKeepTheirPlaceAndCarryNoAlias) {
  for (const char* query : {"lambda", "lamda", "heart", "smile", "tick", "eszett", "\xC3\xA9",
                            "a", "face", "arrow", "zero width", "u+1f600", "-", "black heart"}) {
    const auto names = search_names(query);
    const auto got = search_characters(query);
    // Has to come before std::equal, which reads names.size() entries of got without knowing where
    // got ends.
    ASSERT_GE(got.size(), names.size()) << query;
    EXPECT_LE(got.size(), SEARCH_LIMIT) << query;
    EXPECT_TRUE(std::equal(names.begin(), names.end(), got.begin())) << query;
    for (std::size_t i = names.size(); i < got.size(); ++i) {
      if (got[i].text != utf8_encode(got[i].code_point)) continue;  // an emoji sequence, after them
      EXPECT_FALSE(got[i].matched_alias.empty()) << query << ": entry " << i;
      EXPECT_TRUE(std::none_of(
          names.begin(), names.end(),
          [&](const CharEntry& e) { return e.code_point == got[i].code_point; }))
          << query << ": U+" << std::hex << static_cast<unsigned>(got[i].code_point) << " twice";
    }
  }
}

// Pins the JSON of an alias match byte by byte: "u" is the code point in decimal, 0xDF = 223, and
// "a" is the matched text. A name match must leave the "a" key out altogether.
TEST(AliasSearch, TheMatchedTextTravelsInTheJson) {
  const auto got = search_characters("eszett");
  const auto it = std::find_if(got.begin(), got.end(),
                               [](const CharEntry& e) { return e.code_point == 0xDF; });
  ASSERT_NE(it, got.end());
  std::string json;
  write_json(json, *it);
  EXPECT_EQ(json, "{\"c\":\"\xC3\x9F\",\"n\":\"latin small letter sharp s\",\"u\":223,\"k\":false,"
                  "\"a\":\"eszett\"}");
  std::string plain;
  // Unicode's own names spell the letter "lamda", so this query matches by name and there is an
  // entry at index 0.
  write_json(plain, search_names("lamda")[0]);
  EXPECT_EQ(plain.find("\"a\""), std::string::npos);
}

// ---- a straightforward implementation over the data files ------------------------------

// Where texts are cut into pieces (and query words too).
// Folding as UnicodeData.txt defines it, read here on its own: the canonical decomposition,
// applied again to its parts, without the nonspacing marks; the ligatures and sharp s
// spelled out.
const std::map<char32_t, std::u32string>& folds() {
  // Built once, in two steps: the file is read into decompositions and marks, then each code point
  // is folded through them. Only code points that have a rule get an entry; fold copies the others
  // as they are.
  static const std::map<char32_t, std::u32string> table = [] {
    std::map<char32_t, std::u32string> decomposition;
    std::set<char32_t> marks;
    for (const std::string& line : lines_of(UCD_DIR / "UnicodeData.txt")) {
      std::vector<std::string> f;
      std::stringstream in(line);
      // Splitting with getline keeps empty fields, so the positions hold: 0 is the code point, 2
      // the general category, 5 the decomposition.
      for (std::string field; std::getline(in, field, ';');) f.push_back(field);
      if (f.size() < 6) continue;
      const char32_t cp = hex(f[0]);
      if (f[2] == "Mn") marks.insert(cp);
      // A mapping that starts with "<" is a compatibility mapping, which is no canonical
      // decomposition and is left out.
      if (!f[5].empty() && f[5][0] != '<') {
        std::istringstream parts(f[5]);
        std::u32string to;
        for (std::string part; parts >> part;) to += hex(part);
        decomposition[cp] = to;
      }
    }
    const std::map<char32_t, std::u32string> spelled = {
        {0x153, U"oe"}, {0x152, U"OE"}, {0xE6, U"ae"}, {0xC6, U"AE"}, {0xDF, U"ss"}, {0x1E9E, U"SS"}};
    // Works down through the parts until none has a rule. U+1EBF gives U+00EA U+0301, the first of
    // these gives "e" and U+0302, and both marks vanish, leaving "e". The spelled-out letters are
    // looked up at every level, so U+01FD, which is U+00E6 with an accent, becomes "ae". A
    // std::function, because the lambda calls itself.
    std::function<std::u32string(char32_t)> fold = [&](char32_t cp) -> std::u32string {
      if (spelled.count(cp)) return spelled.at(cp);
      if (marks.count(cp)) return U"";
      if (!decomposition.count(cp)) return std::u32string(1, cp);
      std::u32string out;
      for (const char32_t part : decomposition.at(cp)) out += fold(part);
      return out;
    };
    std::map<char32_t, std::u32string> out;
    for (const auto& [cp, _] : decomposition) out[cp] = fold(cp);
    for (const char32_t cp : marks) out[cp] = U"";
    for (const auto& [cp, to] : spelled) out[cp] = to;
    return out;
  }();
  return table;
}

std::string fold(const std::string& text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const auto cp = utf8_next(text, pos);
    // A malformed byte is stepped over singly, which keeps the loop moving, and is copied
    // unchanged because it has no code point to look up.
    if (!cp) pos = start + 1;
    const auto it = cp ? folds().find(*cp) : folds().end();
    if (it == folds().end()) {
      out += text.substr(start, pos - start);
    } else {
      for (const char32_t to : it->second) out += utf8_encode(to);
    }
  }
  return out;
}

bool is_separator(char32_t c) {
  static const std::u32string list =
      U" \t\n-_.,:;!?()[]{}\"'/\\&+*<>=|~^`@#$%\u0085\u00A0\u1680\u2028\u2029\u202F\u205F\u3000"
      U"\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200A"
      U"\u00AB\u00BB\u2018\u2019\u201A\u201C\u201D\u201E\u2039\u203A"
      U"\u3001\u3002\uFF0C\uFF08\uFF09\u060C\u061B\u061F\u0964";
  return list.find(c) != std::u32string::npos;
}

// Pieces are never empty: separators at the ends or in a row add nothing, so "t-shirt" gives "t"
// and "shirt" and a text of separators alone gives no pieces.
std::vector<std::string> cut(const std::string& text) {
  std::vector<std::string> out;
  std::string piece;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const auto cp = utf8_next(text, pos);
    if (!cp) pos = start + 1;
    if (cp && (is_separator(*cp) || is_white_space(*cp))) {
      if (!piece.empty()) out.push_back(piece);
      piece.clear();
    } else {
      piece += text.substr(start, pos - start);
    }
  }
  if (!piece.empty()) out.push_back(piece);
  return out;
}

// 0 whole, 1 prefix, 2 inner, 3 none: the best fit of one word among the pieces.
int fit_of(const std::string& word, const std::vector<std::string>& pieces) {
  // Lower is better. Against the piece "lambda", the word "lambda" gives 0, "lamb" 1, "ambd" 2 and
  // "tick" 3.
  int best = 3;
  for (const std::string& p : pieces) {
    if (p == word) best = std::min(best, 0);
    else if (p.starts_with(word)) best = std::min(best, 1);
    else if (p.find(word) != std::string::npos) best = std::min(best, 2);
  }
  return best;
}

// The slow counterpart of the alias part of search_characters. It tries every line of every data
// set against every query word, keeps the best line for each character, and returns them ranked.
// The names already found are passed in because their characters are left out here and their
// number takes places from the limit.
std::vector<CharEntry> reference_aliases(const std::string& query, const std::string& locale,
                                         const std::vector<CharEntry>& names) {
  // Words and texts are compared folded, except a query of one character, which stays as
  // typed.
  std::string trimmed = query;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  while (!trimmed.empty() && trimmed.front() == ' ') trimmed.erase(0, 1);
  std::size_t at = 0;
  // The order matters: utf8_next moves at past the first character, and only then does the
  // comparison tell whether that was the whole query.
  const bool one_character = utf8_next(trimmed, at) && at == trimmed.size();
  std::vector<std::string> words;
  const std::string lowered = to_lower_full(query);
  // The pieces of the texts are folded in any case, so a lone "é", kept as typed, matches none of
  // them, while a lone "a" still can.
  for (const std::string& w : cut(one_character ? lowered : fold(lowered))) {
    if (std::find(words.begin(), words.end(), w) == words.end()) words.push_back(w);
  }
  if (words.empty() || names.size() >= SEARCH_LIMIT) return {};
  // Unicode's aliases, the user's locales that ship keywords (English apart), English.
  std::vector<std::vector<AliasLine>> sets{unicode_aliases()};
  // The place in sets is used below: 0 is Unicode, the last is English, and those between run from
  // the user's locale to its parents. For fr_CA that is Unicode, fr_CA, fr, English. English is
  // skipped here so that it is not added twice.
  for (const std::string& id : cldr_locale_chain(locale)) {
    if (id != "en" && std::filesystem::exists(CLDR_DIR / (id + ".txt"))) {
      sets.push_back(cldr_lines(id));
    }
  }
  sets.push_back(cldr_lines("en"));
  // cp -> (fit, text length, set, text)
  std::map<char32_t, std::tuple<int, std::size_t, std::size_t, std::string>> best;
  for (std::size_t s = 0; s < sets.size(); ++s) {
    for (const AliasLine& line : sets[s]) {
      if (!character_name(line.cp)) continue;
      if (std::any_of(names.begin(), names.end(),
                      [&](const CharEntry& e) { return e.code_point == line.cp; })) {
        continue;
      }
      bool hidden = false;
      // Applies to the parent locales only: a parent's lines for a character are hidden once a
      // nearer locale has lines of the same kind for it. With fr_CA, the French keywords of
      // U+1F600 give way to the Canadian ones, so "rieur" does not find it. Kinds are separate, so
      // a short name alone hides no keywords. Unicode and English neither hide nor are hidden.
      if (s > 1 && s + 1 < sets.size()) {
        for (std::size_t o = 1; o < s; ++o) {
          hidden = hidden || std::any_of(sets[o].begin(), sets[o].end(), [&](const AliasLine& l) {
                     return l.cp == line.cp && l.kind == line.kind;
                   });
        }
      }
      if (hidden) continue;
      std::string text = to_lower_full(line.text);
      std::string joined;  // white space runs become one space, as in the tables
      // The lambda is called at once, and the vector it returns lives until the loop ends.
      for (const std::string& p : [&] {
             std::vector<std::string> parts;
             std::istringstream in(text);
             for (std::string part; in >> part;) parts.push_back(part);
             return parts;
           }()) {
        joined += (joined.empty() ? "" : " ") + p;
      }
      const auto pieces = cut(fold(joined));
      int fit = 0;
      // The worst word decides, so every word has to be somewhere in the text: fits of 0 and 2
      // make 2, and a single 3 rules the line out.
      for (const std::string& w : words) fit = std::max(fit, fit_of(w, pieces));
      if (fit == 3) continue;
      // Tuples compare from the left: better fit, then fewer bytes, then the earlier set, then the
      // text itself. The length is that of the unfolded text.
      const auto candidate = std::make_tuple(fit, joined.size(), s, joined);
      const auto it = best.find(line.cp);
      if (it == best.end() || candidate < it->second) best[line.cp] = candidate;
    }
  }
  std::vector<std::tuple<int, char32_t, std::string>> ranked;
  for (const auto& [cp, v] : best) ranked.emplace_back(std::get<0>(v), cp, std::get<3>(v));
  // Orders by fit and then by code point; a character occurs once, so its text never decides. The
  // length that chose the text plays no part in this order.
  std::sort(ranked.begin(), ranked.end());
  std::vector<CharEntry> out;
  for (const auto& [fit, cp, text] : ranked) {
    if (names.size() + out.size() == SEARCH_LIMIT) break;
    out.push_back({utf8_encode(cp), character_name(cp).value_or(""), cp, is_combining_mark(cp), text,
                   presentation_text(cp, Presentation::text)});
  }
  return out;
}

// Runs search_characters against the slow reading above. The whole entries must be equal in the
// same order, so the ranking, the chosen text and the other fields are all covered.
TEST(AliasSearch, MatchesAStraightforwardReadingOfTheDataFiles) {
  const std::vector<std::pair<std::string, std::string>> queries = {
      {"lambda", ""}, {"eszett", ""}, {"nbsp", ""}, {"zwj", ""}, {"bom", ""},
      {"smile", ""}, {"heart", ""}, {"tick", ""}, {"tick", "en_GB"}, {"heart", "de_AT"},
      {"herz", "de_AT"}, {"\xC3\xA9", ""}, {"quote", ""}, {"t-shirt", ""}, {"mark", "en_GB"},
      {"check mark", "en_GB"}, {"face smile", ""}, {"cat face", "fr_CA"}, {"ch", ""},
      {"order", ""}, {"\xE2\x9C\x93", ""}, {"sp", ""}, {"yen", "ja"}, {"ly", ""},
      // Several words, short ones among them: found in each text once few are left.
      {"sign with small letter a", ""}, {"latin small letter a with", ""}, {"a e i o u", ""},
      {"face with tears of joy", "en_GB"}, {"rotes herz", "de_AT"}, {"hand a", ""},
      {"o ck", "en_GB"}, {"e face", "fr_CA"}, {"mark heavy", ""}, {"ar ow", ""},
      // Folded words and texts, in several scripts.
      {"coeur", "fr"}, {"cœur rouge", "fr"}, {"fleche", "fr_CA"}, {"flèche haut", "fr"},
      {"strasse", "de_CH"}, {"grosse", "de"}, {"aerme", "da"}, {"ojne", "no"}, {"tre", ""},
      {"é", "fr"}, {"été", "fr"}, {"ΑΣΤΕΡΙ", "el"},
      {"перес", "ru"}, {"かお", "ja"}, {"cafe", ""},
  };
  for (const auto& [query, locale] : queries) {
    const auto names = search_names(query);
    const auto want = reference_aliases(query, locale, names);
    const auto got = search_characters(query, locale);
    // Emoji sequences (several code points) follow the characters; their own tests check them.
    const auto characters = std::count_if(got.begin(), got.end(),
                                          [](const CharEntry& e) { return e.text == utf8_encode(e.code_point); });
    // Besides comparing the counts, this keeps the index below within got.
    ASSERT_EQ(static_cast<std::size_t>(characters), names.size() + want.size()) << "\"" << query << "\" in " << locale;
    for (std::size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(got[names.size() + i], want[i])
          << "\"" << query << "\" in " << locale << ", alias entry " << i;
    }
  }
}

// ---- the copies in data/ against Debian's packages ---------------------------------------

const std::filesystem::path DEBIAN_UNICODE = "/usr/share/unicode";

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Compares whole files byte by byte with those installed under DEBIAN_UNICODE, so this test needs
// them on the machine.
TEST(AliasData, UnicodeFilesAreThoseOfUnicodeData) {
  for (const char* file : {"NameAliases.txt", "NamesList.txt"}) {
    const std::string ours = file_bytes(UCD_DIR / file);
    // Two files that cannot be read would both give an empty text and compare equal; this check
    // keeps that from passing.
    EXPECT_FALSE(ours.empty()) << file;
    EXPECT_EQ(ours, file_bytes(DEBIAN_UNICODE / file)) << file;
  }
}

// Undoes the five entities that XML predefines; what is none of the four tested names is taken as
// the apostrophe. At "&amp;" in position 0, end is 4, and the loop's own step then goes on past
// the semicolon.
std::string xml_text(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const std::size_t end = s.find(';', i);
    const std::string_view entity = s.substr(i + 1, end - i - 1);
    out += entity == "amp" ? "&" : entity == "lt" ? "<" : entity == "gt" ? ">"
         : entity == "quot" ? "\"" : "'";
    i = end;
  }
  return out;
}

// Every annotation of one code point in CLDR's XML, as "U+XXXX<TAB>kind<TAB>text" lines,
// read with plain string searches rather than the extraction script.
std::multiset<std::string> annotations_of(const std::string& locale) {
  // A multiset, so that a line occurring twice has to occur twice on the other side as well.
  std::multiset<std::string> out;
  for (const char* folder : {"annotations", "annotationsDerived"}) {
    for (const std::string& line :
         lines_of(DEBIAN_UNICODE / "cldr/common" / folder / (locale + ".xml"))) {
      const auto open = line.find("<annotation cp=\"");
      if (open == std::string::npos) continue;
      // The text searched for is 16 characters long, so this is the first one after the opening
      // quote.
      const auto cp_start = open + 16, cp_end = line.find('"', cp_start);
      std::string cp_text = xml_text(std::string_view(line).substr(cp_start, cp_end - cp_start));
      // A variation selector at the end is dropped, so that a character written with one still
      // counts as a single code point; longer sequences are skipped two steps below.
      if (cp_text.size() >= 3 && cp_text.ends_with("\xEF\xB8\x8F")) cp_text.resize(cp_text.size() - 3);
      std::size_t pos = 0;
      const auto cp = utf8_next(cp_text, pos);
      if (!cp || pos != cp_text.size()) continue;
      // True when the attribute stands inside this opening tag. Without it, find gives npos, which
      // is larger than any position, and the result is false.
      const bool tts = line.find("type=\"tts\"", cp_end) < line.find('>', cp_end);
      const auto text_start = line.find('>', cp_end) + 1;
      const std::string text = xml_text(
          std::string_view(line).substr(text_start, line.find("</annotation>") - text_start));
      // CLDR writes three upward arrows where a locale takes the value from its parent, so such a
      // line has no text of its own.
      if (text.find("\xE2\x86\x91\xE2\x86\x91\xE2\x86\x91") != std::string::npos) continue;
      char prefix[16];
      std::snprintf(prefix, sizeof prefix, "U+%04X\t", static_cast<unsigned>(*cp));
      std::vector<std::string> parts;
      if (tts) {
        // A short name is one text and stays whole; keywords are split at the bars.
        parts.push_back(text);
      } else {
        // The last part ends at the size of the text, and start then moves one past it, which ends
        // the loop. For "a|b" start is 0, 2 and then 4. Empty parts are dropped further down.
        for (std::size_t start = 0; start <= text.size();) {
          std::size_t bar = text.find('|', start);
          if (bar == std::string::npos) bar = text.size();
          parts.push_back(text.substr(start, bar - start));
          start = bar + 1;
        }
      }
      for (std::string part : parts) {
        while (!part.empty() && part.front() == ' ') part.erase(0, 1);
        while (!part.empty() && part.back() == ' ') part.pop_back();
        if (!part.empty()) out.insert(prefix + std::string(tts ? "name\t" : "keyword\t") + part);
      }
    }
  }
  return out;
}

TEST(AliasData, CldrFilesHoldEveryAnnotationOfOneCharacter) {
  for (const char* locale : {"en", "en_GB", "de", "ja", "fr_CA"}) {
    std::multiset<std::string> ours;
    for (const std::string& line : lines_of(CLDR_DIR / (std::string(locale) + ".txt"))) {
      if (!line.empty() && line[0] != '#') ours.insert(line);
    }
    const auto theirs = annotations_of(locale);
    // Without the XML file the set would be empty; the minimum makes sure that there is something
    // to compare.
    EXPECT_GT(theirs.size(), 100u) << locale;
    // EXPECT_TRUE rather than EXPECT_EQ, so that a failure prints the two counts and not both sets
    // in full.
    EXPECT_TRUE(ours == theirs) << locale << ": " << ours.size() << " lines here, "
                                << theirs.size() << " in CLDR";
  }
}

}  // namespace
}  // namespace charvex
