/*
 * Checks the character search against lists worked out by hand, against a slow reference search,
 * and from several threads at once. The reference goes through the named characters one by one,
 * keeps those whose name holds every word of the query, and sorts them by a plain key. Queries
 * from fixed tables and from seeded random draws then go to both searches, whose results must
 * agree entry by entry. The table of names behind the reference is built on first use and shared
 * by the tests after that.
 */
#include "core/search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/unicode.hpp"
#include "core/utf8.hpp"

namespace charvex {
namespace {

// Reduces entries to their code points, in order, so that a whole ranking can be compared with a
// short literal list.
std::vector<char32_t> code_points(const std::vector<CharEntry>& entries) {
  std::vector<char32_t> out;
  for (const auto& e : entries) out.push_back(e.code_point);
  return out;
}

// ---- the worked examples ----------------------------------------------------------------

struct Case {
  const char* what;
  std::string query;
  // May be shorter than the result. An empty list demands nothing by itself, so those rows rely on
  // size.
  std::vector<char32_t> starts_with;  // the first entries, in order
  // Left empty where only the front of the list is pinned down. The 500 in the rows for "A" and
  // "a" is the list cut at its limit, as far more names contain that letter.
  std::optional<std::size_t> size;    // the whole length, when it is known
};

// The rows cover both ways into the result: by the exact character, typed as itself or as a code
// point, and by the words of a name. White space is trimmed in its Unicode sense, so U+3000,
// U+00A0 and U+2003 count as well as the ASCII ones.
TEST(Search, WorkedExamplesRankAndPlaceTheExactCharacter) {
  const Case cases[] = {
      {"the empty query", "", {}, 0},
      {"only spaces", "    ", {}, 0},
      {"only other white space", "\t\xE3\x80\x80\xC2\xA0\n", {}, 0},
      {"code point with upper-case prefix", "U+1F600", {0x1F600}, 1},
      {"code point with lower-case prefix", "u+1f600", {0x1F600}, 1},
      {"bare hex that no name contains", "1f600", {0x1F600}, 1},
      {"white space around the code point", " \tu+1F600 \xE2\x80\x83", {0x1F600}, 1},
      {"a character no name contains", "\xC3\xA9", {0xE9}, 1},
      {"capital A: the character, then names with a", "A", {0x41}, 500},
      {"small a: the small letter first", "a", {0x61}, 500},
      {"zero width: no misses by length, then one miss", "zero width",
       {0x200B, 0x200D, 0x200C, 0xFEFF, 0xFF10}, std::nullopt},
      {"hangul syllables are not found by name", "hangul syllable ga", {}, 0},
      {"a hangul syllable by code point", "u+ac00", {0xAC00}, 1},
      {"a hangul syllable typed as itself", "\xEA\xB0\x80", {0xAC00}, 1},
      {"a cjk ideograph by code point", "u+4e00", {0x4E00}, 1},
      {"beyond unicode", "u+110000", {}, 0},
      {"a surrogate", "u+d800", {}, 0},
      {"private use has no name", "u+e000", {}, 0},
      {"the prefix alone", "u+", {}, 0},
      {"seven digits are no code point", "u+0000041", {}, 0},
      {"one digit is no code point", "u+a", {}, 0},
      {"hyphen-minus first", "-", {0x2D}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = code_points(search_names(c.query));
    if (c.size) {
      EXPECT_EQ(got.size(), *c.size) << c.what;
    }
    // Has to stop the test when it fails, because the range built next would run past the end of a
    // shorter list.
    ASSERT_GE(got.size(), c.starts_with.size()) << c.what;
    EXPECT_EQ(std::vector<char32_t>(got.begin(), got.begin() + static_cast<long>(c.starts_with.size())),
              c.starts_with)
        << c.what;
    // A second call must repeat the first, so nothing kept between calls may change a result.
    EXPECT_EQ(code_points(search_names(c.query)), got) << c.what << ": same list again";
  }
}

// Hangul syllables and CJK ideographs are not found by name, yet their entries still carry one
// when they are reached by code point or typed as themselves.
TEST(Search, ExactEntriesCarryTheirNames) {
  const struct {
    std::string query;
    const char* name;
  } cases[] = {{"u+1f600", "grinning face"},
               {"u+ac00", "hangul syllable ga"},
               {"u+4e00", "cjk unified ideograph-4e00"},
               {"\xC3\xA9", "latin small letter e with acute"}};
  for (const auto& c : cases) {
    const auto got = search_names(c.query);
    // None of these queries is part of a name, so the exact character stands alone.
    ASSERT_EQ(got.size(), 1u) << c.query;
    EXPECT_EQ(got[0].name, c.name);
    EXPECT_EQ(got[0].text, utf8_encode(got[0].code_point));
  }
}

// "latin capital letter a" also matches the lower-cased query, so U+0041 is found twice, as the
// exact character and by name, and has to be listed once.
TEST(Search, CapitalAAppearsOnceAndSmallAStillAppears) {
  const auto got = code_points(search_characters("A"));
  EXPECT_EQ(std::count(got.begin(), got.end(), U'A'), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), U'a'), 1);
}

// Both words are also hexadecimal numbers, U+FACE and U+00AB. Without the "u+" prefix the number
// counts only when no name matches, so neither character may slip in here.
TEST(Search, BareHexMatchingSomeNameGivesOnlyRankedNames) {
  for (const char* query : {"face", "ab"}) {
    const auto got = search_names(query);
    ASSERT_FALSE(got.empty()) << query;
    for (const auto& e : got) {
      EXPECT_NE(e.name.find(query), std::string::npos) << query << ": " << e.name;
      EXPECT_NE(e.code_point, query == std::string("face") ? 0xFACEu : 0xABu);
    }
  }
}

// "upwards arrow" and "up down arrow" both have 13 letters, so the lower code point goes first.
// "leftwards arrow" has 15 and comes after them although U+2190 is the lowest of the three.
TEST(Search, ArrowRanksByLengthThenCodePoint) {
  const auto got = code_points(search_characters("arrow"));
  // Gives the list's length for a character that is absent. The last check below therefore proves
  // that U+2190 is present, and the two before it that the others are.
  const auto at = [&](char32_t cp) { return std::find(got.begin(), got.end(), cp) - got.begin(); };
  EXPECT_LT(at(0x2191), at(0x2195));  // upwards arrow, up down arrow: same length
  EXPECT_LT(at(0x2195), at(0x2190));  // leftwards arrow is longer
  EXPECT_LT(at(0x2190), static_cast<long>(got.size()));
}

// Names are split into pieces at hyphens, so no piece can equal "-" and every match has the same
// one miss. The typed character itself leads, and the loop makes sure it is not repeated further
// down.
TEST(Search, HyphenMatchesAreAllOneMissAfterTheExactCharacter) {
  const auto got = search_characters("-");
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].name, "hyphen-minus");
  for (std::size_t i = 1; i < got.size(); ++i) {
    EXPECT_NE(got[i].name.find('-'), std::string::npos);
    EXPECT_NE(got[i].code_point, U'-');
  }
}

// The query is the full name of U+0301, so the mark comes first; the letter A shows that the flag
// is not simply set for all.
TEST(Search, EntriesFlagCombiningMarks) {
  const auto got = search_characters("combining acute accent");
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].code_point, 0x301u);
  EXPECT_TRUE(got[0].combining);
  EXPECT_FALSE(search_characters("u+0041")[0].combining);
}

// ---- a straightforward implementation to compare against --------------------------------

struct Item {
  char32_t cp;
  std::string name;
};

// The names the reference searches, in ascending code point order. The list is built once and
// never changed afterwards, so the pointers that reference_search takes to its names stay valid.
const std::vector<Item>& reference_items() {
  static const std::vector<Item> items = [] {
    // Names of these families are left out, as the search does not find them by words: "hangul
    // syllable ga" gives nothing. Their characters can still be reached through the exact code
    // point.
    const char* const prefixes[] = {"cjk unified ideograph-", "cjk compatibility ideograph-",
                                    "hangul syllable ", "tangut ideograph-", "tangut component-",
                                    "khitan small script character-", "nushu character-"};
    std::vector<Item> out;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
      // Passes over the surrogates, U+D800 to U+DFFF, which are no characters of their own.
      if (!is_scalar_value(cp)) continue;
      auto name = character_name(cp);
      if (!name) continue;
      if (std::any_of(std::begin(prefixes), std::end(prefixes),
                      [&](const char* p) { return name->starts_with(p); })) {
        continue;
      }
      out.push_back({cp, std::move(*name)});
    }
    return out;
  }();
  return items;
}

// Decodes text that may be malformed and appends the byte offset of each code point to starts,
// which must be empty on entry. One more offset, the text's length, closes the list, so code point
// i always spans starts[i] to starts[i + 1]. For "\xC3\xA9" the offsets are 0 and 2.
std::vector<char32_t> decode_lossy(std::string_view text, std::vector<std::size_t>& starts) {
  std::vector<char32_t> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    starts.push_back(pos);
    const std::size_t start = pos;
    const auto cp = utf8_next(text, pos);
    // A malformed sequence uses up one byte only and becomes U+FFFD, wherever utf8_next left pos.
    // The loop thus always moves on, and a good character after a bad byte is not lost.
    if (!cp) pos = start + 1;
    out.push_back(cp.value_or(0xFFFD));
  }
  starts.push_back(text.size());
  return out;
}

// Written to be easy to check, not fast: trim, lower-case, look for an exact code point, scan all
// the names, sort, then cut at the limit. It is the measure for search_names, so a change of the
// ranking rule has to be made here too.
std::vector<CharEntry> reference_search(std::string_view query) {
  std::vector<std::size_t> starts;
  const auto cps = decode_lossy(query, starts);
  std::size_t b = 0, e = cps.size();
  while (b < e && is_white_space(cps[b])) ++b;
  while (e > b && is_white_space(cps[e - 1])) --e;
  // The closing offset makes starts[e] valid even when nothing is trimmed at the end. A query of
  // white space only leaves b equal to e and gives an empty view.
  const std::string_view trimmed = query.substr(starts[b], starts[e] - starts[b]);
  const std::string lower = to_lower_full(trimmed);
  if (lower.empty()) return {};

  std::optional<char32_t> exact;
  // The validity test matters for a lone malformed byte, which decodes to one U+FFFD and would
  // otherwise pass for a typed replacement character.
  const bool single = e - b == 1 && is_valid_utf8(trimmed);
  const bool u_prefix = lower.starts_with("u+");
  if (single) {
    // Taken from the query before lower-casing, so that "A" means U+0041 and not U+0061.
    exact = cps[b];
  } else {
    const std::string rest = u_prefix ? lower.substr(2) : lower;
    // Two to six digits, so "u+a" and "u+0000041" name no code point. Six digits reach 0xFFFFFF at
    // most, so the conversion below cannot overflow; values past U+10FFFF are refused later by
    // is_scalar_value.
    if (rest.size() >= 2 && rest.size() <= 6 &&
        rest.find_first_not_of("0123456789abcdef") == std::string::npos) {
      exact = static_cast<char32_t>(std::stoul(rest, nullptr, 16));
    }
  }

  std::vector<std::string> words;
  std::vector<std::size_t> lstarts;
  // Lower-casing can change the length of a character in bytes, so the words are cut with offsets
  // taken from the lowered text, not with those of the query.
  const auto lcps = decode_lossy(lower, lstarts);
  std::string word;
  for (std::size_t i = 0; i < lcps.size(); ++i) {
    if (is_white_space(lcps[i])) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += lower.substr(lstarts[i], lstarts[i + 1] - lstarts[i]);
    }
  }
  if (!word.empty()) words.push_back(word);

  // Sorted as a tuple, so the order of the fields is the ranking: fewest misses, then characters
  // below U+10000, then shorter names, then lower code points. Code points are unique, so the
  // pointer at the end never decides.
  std::vector<std::tuple<std::size_t, bool, std::size_t, char32_t, const std::string*>> matches;
  for (const auto& item : reference_items()) {
    bool all = true;
    // A word may match anywhere in a name, even inside a piece: "width" is found in "fullwidth
    // digit zero".
    for (const auto& w : words) all = all && item.name.find(w) != std::string::npos;
    if (!all) continue;
    std::vector<std::string> pieces;
    std::string piece;
    // The added space closes the last piece. Hyphens split as well, so "hyphen-minus" has the
    // pieces "hyphen" and "minus".
    for (const char ch : item.name + " ") {
      if (ch == ' ' || ch == '-') {
        pieces.push_back(piece);
        piece.clear();
      } else {
        piece += ch;
      }
    }
    std::size_t misses = 0;
    // Counts the words that are no whole piece of the name. A word given twice counts twice, so "a
    // a" has two misses in a name that holds the letter only inside longer pieces.
    for (const auto& w : words) misses += std::find(pieces.begin(), pieces.end(), w) == pieces.end();
    matches.emplace_back(misses, item.cp >= 0x10000, item.name.size(), item.cp, &item.name);
  }
  std::sort(matches.begin(), matches.end());

  std::vector<CharEntry> out;
  // A typed character or a "u+" code point goes first whatever else matches, but bare hexadecimal
  // does so only when no name does: "1f600" gives U+1F600, while "face" gives names alone.
  // Characters without a name, such as U+E000, are never listed.
  const bool exact_first = exact && (single || u_prefix || matches.empty()) &&
                           is_scalar_value(*exact) && character_name(*exact).has_value();
  if (exact_first) {
    out.push_back({utf8_encode(*exact), *character_name(*exact), *exact, is_combining_mark(*exact), {},
                   presentation_text(*exact, Presentation::text)});
  }
  for (const auto& [misses, astral, length, cp, name] : matches) {
    // The exact entry is already in out and counts towards the limit, so it takes the place of the
    // last ranked name.
    if (out.size() == SEARCH_LIMIT) break;
    if (exact_first && cp == *exact) continue;
    out.push_back({utf8_encode(cp), *name, cp, is_combining_mark(cp), {}, presentation_text(cp, Presentation::text)});
  }
  return out;
}

// The fixed queries, variants of them, and seeded fragments of real names: one to three
// consecutive words, sometimes cut short or cut into from the front, sometimes in upper case.
std::vector<std::string> comparison_queries() {
  // Among the odd ones, "e\xCC\x81" looks like one letter but is two code points, so it must not
  // be taken as a typed character.
  std::vector<std::string> queries = {
      "a", "e", "x", "arrow", "zero width", "latin small letter", "greek", "face",
      "cuneiform sign", "zzzz", "u+1f600", "1f600", "U+1F600", "A", "ab", "-", "  ", "",
      "u+", "u+a", "u+0000041", "u+ac00", "hangul syllable ga", "a a", "letter letter",
      "sign-", "-a", "0", "00", "1", "12", "a b c", "with", "small capital", "\xC3\xA9",
      "LATIN", "Greek Small", "arrow\twith", "e\xCC\x81", "\xC4\xB0", "fe0f", "u+fe0f",
      "variation selector-16", "digit zero", "one", "o", "ss", "k",
      // Several words, common fragments among them: every bucket of misses is involved.
      "letter small latin with", "latin small letter a with", "a e i o u", "s m a l",
      "sign with small letter a", "a b c d e", "with with", "a a a", "letter letter a",
      "latin capital letter with hook", "small letter with acute", "cyrillic small letter a",
      "letter a with", "l s w", "sign a b", "arrow with double", "mathematical bold e",
      "sma let", "letter sm", "o w c", "x y z", "with a", "a with", "e e", "ab cd ef",
      "tter mall", "latin small letter a with ring above and acute",
      "one two three four five six seven eight", "a b c d e f g h",
      "latin letter small capital with sign", "letter latin small latin",
  };
  const auto& items = reference_items();
  // The seed is fixed, and the generator's sequence is laid down by the C++ standard. Drawing with
  // % instead of a library distribution keeps the queries the same with every standard library, so
  // a failure can be repeated.
  std::mt19937 random(7);
  for (int i = 0; i < 260; ++i) {
    const std::string& name = items[random() % items.size()].name;
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= name.size()) {
      std::size_t end = name.find(' ', start);
      if (end == std::string::npos) end = name.size();
      words.push_back(name.substr(start, end - start));
      start = end + 1;
    }
    const std::size_t take = std::min<std::size_t>(1 + random() % 3, words.size());
    // The range leaves room for all the words taken: with four words and three to take, first is 0
    // or 1. The + 1 also keeps the divisor above zero when every word is taken.
    const std::size_t first = random() % (words.size() - take + 1);
    std::string query;
    for (std::size_t w = first; w < first + take; ++w) {
      if (!query.empty()) query += ' ';
      query += words[w];
    }
    switch (random() % 5) {
      // Keeps 1 to size characters, and the next case removes at most size - 1, so neither can
      // empty the query. Draws of 3 and 4 leave it as it is.
      case 0: query.resize(1 + random() % query.size()); break;
      case 1: query.erase(0, random() % query.size()); break;
      case 2: for (char& c : query) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); break;
      default: break;
    }
    queries.push_back(query);
  }
  return queries;
}

TEST(Search, MatchesAStraightforwardScanAndSort) {
  for (const std::string& query : comparison_queries()) {
    const auto want = reference_search(query);
    const auto got = search_names(query);
    // The lengths must agree before the loop, which uses the same index for both lists.
    ASSERT_EQ(got.size(), want.size()) << "query \"" << query << "\"";
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i], want[i]) << "query \"" << query << "\" entry " << i;
    }
  }
}

// Queries of several words, by what makes them hard: each is checked to be of its kind
// against the data, so that a change of the names cannot quietly turn the table into easy
// cases, and then compared entry by entry with the straightforward scan.
std::size_t reference_match_count(const std::string& query) {
  // Splits at plain spaces and does not lower-case, so the query has to be given in lower case.
  // Unlike the result of reference_search, the count is not cut at the limit, which is how the
  // caller can tell a full list from an overfull one.
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < query.size()) {
    std::size_t end = query.find(' ', start);
    if (end == std::string::npos) end = query.size();
    if (end > start) words.push_back(query.substr(start, end - start));
    start = end + 1;
  }
  return static_cast<std::size_t>(std::count_if(
      reference_items().begin(), reference_items().end(), [&](const Item& item) {
        return std::all_of(words.begin(), words.end(),
                           [&](const std::string& w) { return item.name.find(w) != std::string::npos; });
      }));
}

TEST(Search, SeveralWordsRankAsTheStraightforwardScan) {
  // Exactly SEARCH_LIMIT matches still count as few, since nothing has to be cut off then.
  enum class Kind { none, few, over_limit };
  const struct {
    const char* what;
    std::string query;
    Kind kind;
  } cases[] = {
      {"every word whole in hundreds of names", "letter small latin with", Kind::few},
      {"one word inside another's pieces", "latin small letter a with", Kind::few},
      {"single letters only", "a e i o u", Kind::over_limit},
      {"single letters, few whole", "s m a l", Kind::over_limit},
      {"letters and a frequent piece", "a b c", Kind::over_limit},
      {"whole words but no name holds them all", "sign with small letter a", Kind::none},
      {"a word no name holds", "latin small letter qqq", Kind::none},
      {"a miss inside a piece", "latin small lett", Kind::over_limit},
      {"prefixes of pieces", "lat sma let", Kind::over_limit},
      {"inner parts of pieces", "atin mall ette", Kind::over_limit},
      {"a repeated word", "letter letter a", Kind::over_limit},
      {"a repeated word among others", "with latin with small", Kind::few},
      {"three times the same letter", "a a a", Kind::over_limit},
      {"first bucket full at once", "latin small letter", Kind::over_limit},
      {"two frequent pieces", "letter small", Kind::over_limit},
      {"a piece and its prefix", "arrow arr", Kind::over_limit},
      {"words of two and three bytes", "of the up", Kind::few},
      {"many distinct words", "latin small capital letter a b c d e f g h", Kind::none},
      {"eight whole words", "latin small letter a with ring above and acute", Kind::few},
      {"a hyphenated piece and a letter", "hyphen-minus a", Kind::few},
      {"more than sixteen words", "a b c d e f g h i j k l m n o p q r", Kind::none},
      {"digits and letters", "digit 1 o", Kind::none},
      {"a word of two bytes inside pieces, beside letters", "s t e si", Kind::over_limit},
      {"words of two bytes inside pieces", "o ar ll", Kind::few},
      {"a piece and a word inside pieces", "sign ette", Kind::few},
      {"a piece and a word of two bytes inside pieces", "letter gn", Kind::few},
  };
  for (const auto& c : cases) {
    const std::size_t matches = reference_match_count(c.query);
    const Kind kind = matches == 0 ? Kind::none : matches > SEARCH_LIMIT ? Kind::over_limit : Kind::few;
    // A row that has changed its kind is reported, but its ranking is still compared below.
    EXPECT_EQ(kind, c.kind) << c.what << ": \"" << c.query << "\" has " << matches << " matches";
    const auto want = reference_search(c.query);
    const auto got = search_names(c.query);
    ASSERT_EQ(got.size(), want.size()) << c.what << ": \"" << c.query << "\"";
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i], want[i]) << c.what << ": \"" << c.query << "\" entry " << i;
    }
  }
}

// Two to five words drawn from single letters, the most frequent pieces and their
// prefixes: the queries that match the most names while every word still needs a test.
TEST(Search, FrequentWordsTogetherRankAsTheStraightforwardScan) {
  // In how many names each piece occurs. The pieces of one name go through a set first, so a piece
  // repeated within a name counts once.
  std::map<std::string, std::size_t> piece_counts;
  for (const Item& item : reference_items()) {
    std::set<std::string> pieces;
    std::size_t start = 0;
    // Runs one step past the last character, so that the end of the name closes a piece just as a
    // space or hyphen does.
    for (std::size_t i = 0; i <= item.name.size(); ++i) {
      if (i == item.name.size() || item.name[i] == ' ' || item.name[i] == '-') {
        if (i > start) pieces.insert(item.name.substr(start, i - start));
        start = i + 1;
      }
    }
    for (const std::string& p : pieces) ++piece_counts[p];
  }
  std::vector<std::pair<std::size_t, std::string>> by_count;
  for (const auto& [piece, count] : piece_counts) by_count.emplace_back(count, piece);
  // Sorting through reverse iterators puts the highest counts first. Equal counts are ordered by
  // the piece itself, so the 30 kept are the same on each run.
  std::sort(by_count.rbegin(), by_count.rend());
  by_count.resize(30);
  std::mt19937 random(11);
  for (int n = 0; n < 120; ++n) {
    std::string query;
    const std::size_t words = 2 + random() % 4;
    for (std::size_t w = 0; w < words; ++w) {
      const std::string& piece = by_count[random() % by_count.size()].second;
      std::string word;
      // A single letter, a whole piece or the first part of one, with 1 to size characters, so no
      // word is empty. The same word may be drawn twice.
      switch (random() % 3) {
        case 0: word = std::string(1, static_cast<char>('a' + random() % 26)); break;
        case 1: word = piece; break;
        default: word = piece.substr(0, 1 + random() % piece.size());
      }
      query += (query.empty() ? "" : " ") + word;
    }
    const auto want = reference_search(query);
    const auto got = search_names(query);
    ASSERT_EQ(got.size(), want.size()) << "query \"" << query << "\"";
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i], want[i]) << "query \"" << query << "\" entry " << i;
    }
  }
}

// U+FF10 shows that misses outrank length: "fullwidth digit zero" has 20 letters, fewer than the
// 21 of "zero width non-joiner", but "width" is only part of a piece there, so it comes last.
TEST(Search, ReferenceAgreesWithTheWorkedZeroWidthList) {
  // Guards the reference itself: the full list for "zero width" is known.
  EXPECT_EQ(code_points(reference_search("zero width")),
            (std::vector<char32_t>{0x200B, 0x200D, 0x200C, 0xFEFF, 0xFF10}));
}

// ---- threads --------------------------------------------------------------------------

TEST(Search, ConcurrentFirstCallsBuildOnceAndAgree) {
  constexpr int thread_count = 8;
  // Holds the threads back until all eight have arrived, so that their calls overlap instead of
  // running one after another.
  std::latch start(thread_count);
  // Sized before the threads start. Each thread writes only its own element, so no lock is needed.
  std::vector<std::vector<char32_t>> results(thread_count);
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) {
    // The number is captured by value because the loop goes on changing t. Everything else is
    // taken by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      // Even threads ask for the names first and odd ones go straight to the search. Threads 0, 1,
      // 4 and 5 search for "arrow" and the others for "zero width", so each query is run both
      // ways.
      if (t % 2 == 0) ensure_named_characters();
      results[static_cast<std::size_t>(t)] = code_points(search_characters(t % 4 < 2 ? "arrow" : "zero width"));
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t t = 0; t < thread_count; ++t) {
    // Threads 0 and 2 are the first of their query and serve as the measure for the rest.
    EXPECT_EQ(results[t], results[t % 4 < 2 ? 0 : 2]) << "thread " << t;
  }
  // Without the two checks here, lists that were all empty would agree with one another and pass.
  EXPECT_FALSE(results[0].empty());
  EXPECT_EQ(results[2].size(), 5u);
}

}  // namespace
}  // namespace charvex
