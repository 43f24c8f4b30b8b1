// The search over emoji sequences. Expected emoji come from data/emoji/emoji-test.txt and
// the CLDR files in data/cldr/sequences, read here on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/entries.hpp"
#include "core/json_write.hpp"
#include "core/search.hpp"
#include "core/sequence_search.hpp"
#include "emoji_data.hpp"

namespace charvex {
namespace {

using testing::emoji_named;
using testing::fully_qualified;
using testing::is_sequence_text;
using testing::TestEmoji;

// Checks what a text search returns for emoji sequences and where it puts them, taking the
// expected emoji from the data files. A query goes through search_characters, sequences_of cuts
// the result down to the sequences, and their order and fields are compared with what emoji_named
// looks up. Where single characters would crowd the list, find_sequences is called directly with a
// limit of its own. Names are expected back in lower case, so those written as in the data, such
// as "flag: Germany", pass through lower_ascii before the comparison.
std::string lower_ascii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A line of data/cldr/sequences/LOCALE.txt: "U+1F1E9 U+1F1EA<TAB>name<TAB>Flagge: Deutschland".
bool has_sequence_line(const std::string& locale, const TestEmoji& e, const std::string& kind,
                       const std::string& text) {
  // The key leaves out U+FE0F, so a fully-qualified emoji matches a line that lists only its other
  // code points. Keycap 1, U+0031 U+FE0F U+20E3, becomes "U+0031 U+20E3".
  std::string cps;
  for (const char32_t cp : e.cps) {
    if (cp == 0xFE0F) continue;
    // The longest piece is a space, "U+", eight hex digits and the terminator, twelve bytes in
    // all, so nothing is cut off.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%sU+%04X", cps.empty() ? "" : " ", static_cast<unsigned>(cp));
    cps += buf;
  }
  // A file that cannot be opened gives no lines, so the answer is false and the caller's assertion
  // reports it like a missing line.
  std::ifstream in(testing::SEQUENCE_DIR / (locale + ".txt"));
  for (std::string line; std::getline(in, line);) {
    if (line == cps + "\t" + kind + "\t" + text) return true;
  }
  return false;
}

// The order of the result is kept, so the first element is the best placed sequence and neighbours
// can be compared.
std::vector<CharEntry> sequences_of(const std::vector<CharEntry>& result) {
  std::vector<CharEntry> out;
  for (const CharEntry& e : result) {
    if (is_sequence_text(e.text)) out.push_back(e);
  }
  return out;
}

TEST(SequenceSearch, FindsTheSequencesByTheirNamesInEnglishAndTheUsersLanguage) {
  struct Case {
    const char* what;
    const char* query;
    const char* locale;
    const char* emoji;  // its name in emoji-test.txt
    const char* data_locale;  // the CLDR file whose name line the query matches
    const char* data_name;    // that line's text, as written
  };
  // The "de_AT" row expects a locale with a region to be answered from the "de" names. The French
  // data has a narrow no-break space before its colon, which the query can leave out.
  const Case cases[] = {
      {"a flag", "flag germany", "", "flag: Germany", "en", "flag: Germany"},
      {"a keycap", "keycap 1", "", "keycap: 1", "en", "keycap: 1"},
      {"a ZWJ sequence", "woman technologist", "", "woman technologist", "en", "woman technologist"},
      {"a flag in German", "flagge deutschland", "de_AT", "flag: Germany", "de", "Flagge: Deutschland"},
      {"a flag in French", "drapeau allemagne", "fr", "flag: Germany", "fr", "drapeau\u202F: Allemagne"},
      {"a ZWJ sequence in German", "regenbogenflagge", "de", "rainbow flag", "de", "Regenbogenflagge"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TestEmoji& e = emoji_named(c.emoji);
    ASSERT_FALSE(e.text.empty());
    // Asserted before the search, so a change in the CLDR data shows up here and not as a wrong
    // search result.
    ASSERT_TRUE(has_sequence_line(c.data_locale, e, "name", c.data_name)) << "not in data/cldr/sequences";
    const std::vector<CharEntry> found = sequences_of(search_characters(c.query, c.locale));
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].text, e.text);
    EXPECT_EQ(found[0].name, lower_ascii(c.emoji));
    // A sequence is expected to carry its first code point alone: U+1F1E9 for the flag of Germany,
    // not the second letter U+1F1EA.
    EXPECT_EQ(found[0].code_point, e.cps[0]);
    // The text that matched is shown when it is not the English name.
    EXPECT_EQ(found[0].matched_alias, std::string(c.data_locale) == "en" ? std::string() : lower_ascii(c.data_name));
  }
}

TEST(SequenceSearch, ThumbsUpGivesTheCharacterThenItsTonedFormsInTheDataOrder) {
  const std::vector<CharEntry> result = search_characters("thumbs up", "");
  ASSERT_FALSE(result.empty());
  EXPECT_EQ(result[0].code_point, U'\U0001F44D');
  EXPECT_FALSE(is_sequence_text(result[0].text));
  const std::vector<CharEntry> found = sequences_of(result);
  const char* tones[] = {"light", "medium-light", "medium", "medium-dark", "dark"};
  // Fatal, because the loop below indexes the first five elements. More sequences may follow them.
  ASSERT_GE(found.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    const std::string name = std::string("thumbs up: ") + tones[i] + " skin tone";
    EXPECT_EQ(found[i].text, emoji_named(name).text) << name;
    EXPECT_EQ(found[i].name, name);
  }
}

TEST(SequenceSearch, AToneWordFindsTheTonedFormsWhoseNamesHoldIt) {
  // The list is compared whole, so the light and dark forms, whose names lack "medium", must not
  // be in it.
  const std::vector<CharEntry> found = sequences_of(search_characters("thumbs up medium", ""));
  std::vector<std::string> names;
  for (const CharEntry& e : found) names.push_back(e.name);
  // "medium" is a whole word of all three (the pieces are cut at "-"): the data's order.
  EXPECT_EQ(names, (std::vector<std::string>{"thumbs up: medium-light skin tone", "thumbs up: medium skin tone",
                                             "thumbs up: medium-dark skin tone"}));
}

TEST(SequenceSearch, FamilyFindsEveryFamilyOfTheData) {
  const std::vector<CharEntry> found = sequences_of(search_characters("family", ""));
  std::size_t families = 0;
  for (const TestEmoji& e : fully_qualified()) {
    // With position 0, rfind can match only at the start, so this is a prefix test: a name that
    // holds "family:" further on is not counted.
    if (e.name.rfind("family:", 0) != 0) continue;
    ++families;
    EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const CharEntry& f) { return f.text == e.text; })) << e.name;
  }
  // Without this lower bound the test would pass when the data yields no family at all, since the
  // loop would then check nothing.
  EXPECT_GE(families, 20u);
}

TEST(SequenceSearch, CharactersComeFirstThenSequencesWholeWordsFirst) {
  // "man" is a whole word of "man technologist" and only inside "woman technologist",
  // which comes first in emoji-test.txt.
  for (const char* query : {"man", "technologist", "flag", "heart"}) {
    SCOPED_TRACE(query);
    const std::vector<CharEntry> result = search_characters(query, "");
    const auto first_sequence = std::find_if(result.begin(), result.end(), [](const CharEntry& e) { return is_sequence_text(e.text); });
    ASSERT_NE(first_sequence, result.end());
    // From the first sequence to the end there must be no single character, which proves that the
    // two kinds are not mixed.
    EXPECT_TRUE(std::none_of(first_sequence, result.end(), [](const CharEntry& e) { return !is_sequence_text(e.text); }));
  }
  // Over three hundred characters come first: the sequences alone, without the limit.
  const std::vector<CharEntry> found = find_sequences(std::vector<std::string_view>{"man"}, std::vector<std::size_t>{}, 5000);
  // Gives the position in found, or found.size() when the emoji is absent. The assertion below
  // therefore proves that "woman technologist" was found, and a missing "man technologist" fails
  // the comparison after it, as its position would be the larger.
  const auto at = [&](const char* name) {
    const std::string text = emoji_named(name).text;
    return std::find_if(found.begin(), found.end(), [&](const CharEntry& e) { return e.text == text; }) - found.begin();
  };
  ASSERT_LT(at("woman technologist"), static_cast<long>(found.size()));
  EXPECT_LT(at("man technologist"), at("woman technologist"));
}

TEST(SequenceSearch, SequencesStayWithinTheLimit) {
  // "skin" finds a few characters and over a thousand toned sequences.
  const std::vector<CharEntry> result = search_characters("skin", "");
  // The size must be exactly the limit. With a character at the front and a sequence at the back,
  // this shows that sequences fill the room the characters leave and are then cut off.
  ASSERT_EQ(result.size(), SEARCH_LIMIT);
  EXPECT_FALSE(is_sequence_text(result.front().text));
  EXPECT_TRUE(is_sequence_text(result.back().text));
  EXPECT_EQ(find_sequences(std::vector<std::string_view>{"skin"}, std::vector<std::size_t>{}, 7).size(), 7u);
}

TEST(SequenceSearch, TheNameSearchOfCharactersIsUnchanged) {
  // Sequences only follow: what comes before them is the names' and the keywords' own order.
  for (const char* query : {"heart", "arrow", "face", "flag"}) {
    SCOPED_TRACE(query);
    const std::vector<CharEntry> names = search_names(query);
    const std::vector<CharEntry> all = search_characters(query, "");
    // The three-iterator std::equal reads as many elements from all as names holds, so all must be
    // at least that long.
    ASSERT_GE(all.size(), names.size());
    EXPECT_TRUE(std::equal(names.begin(), names.end(), all.begin()));
  }
}

TEST(SequenceSearch, APickedSequenceIsNamedAsAWhole) {
  struct Case {
    const char* what;
    std::string key;
    std::string name;
  };
  const Case cases[] = {
      {"a flag", emoji_named("flag: Germany").text, "flag: germany"},
      {"a toned hand", emoji_named("thumbs up: medium skin tone").text, "thumbs up: medium skin tone"},
      {"a sequence without its U+FE0F", testing::without_vs16(emoji_named("heart on fire").text), "heart on fire"},
      {"a character with a tone modifier alone keeps the character's name", "a\U0001F3FD", "latin small letter a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The key is the text itself. It must come back byte for byte, even in the row without U+FE0F,
    // where the name is still found for the shorter form.
    const std::optional<CharEntry> entry = favourite_entry(c.key);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->text, c.key);
    EXPECT_EQ(entry->name, c.name);
  }
}

}  // namespace
}  // namespace charvex
