// The generated tables checked against the Unicode data files themselves.
#include "core/unicode.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/utf8.hpp"

namespace charvex {
namespace {

// A stream on a path that cannot be opened simply yields no lines, so the parsing loops below
// would run on nothing without an error. The counts expected in the tests are what expose that.
std::string ucd_path(const char* file) { return std::string(CHARVEX_UCD_DIR) + "/" + file; }

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, sep)) fields.push_back(field);
  // getline reports no field after a trailing separator, so "a;" would give one field instead of
  // two. An empty line still gives an empty vector, so callers check the size or skip blanks
  // before indexing.
  if (!line.empty() && line.back() == sep) fields.emplace_back();
  return fields;
}

std::string trim(const std::string& s) {
  const auto begin = s.find_first_not_of(' ');
  if (begin == std::string::npos) return {};
  return s.substr(begin, s.find_last_not_of(' ') - begin + 1);
}

// stoul skips leading blanks and stops at the first character that is not a hex digit, but throws
// on an empty string, so fields that may be empty are tested first.
char32_t hex(const std::string& s) { return static_cast<char32_t>(std::stoul(s, nullptr, 16)); }

std::string ascii_lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Pads to at least four digits and lets longer values grow: 0x4E00 ends in "4e00", 0x20000 in
// "20000".
std::string hex_name(const char* prefix, char32_t cp) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s%04x", prefix, static_cast<unsigned>(cp));
  return buffer;
}

struct UnicodeData {
  std::map<char32_t, std::string> names;  // lines with a real name, as written
  // Both ends are inclusive. The data file gives such a block as two lines, First and Last, in
  // place of one line per character.
  struct Range {
    char32_t first, last;
    std::string what;  // "CJK Ideograph Extension A", "Hangul Syllable", ...
  };
  std::vector<Range> ranges;
  // Holds an entry just for characters whose lower case field is filled in; absence means the
  // character maps to itself.
  std::map<char32_t, char32_t> simple_lower;
};

// Parsed on the first call and then shared by the tests as a constant.
const UnicodeData& unicode_data() {
  static const UnicodeData data = [] {
    UnicodeData d;
    std::ifstream in(ucd_path("UnicodeData.txt"));
    std::string line;
    std::optional<char32_t> range_first;
    while (std::getline(in, line)) {
      const auto f = split(line, ';');
      const char32_t cp = hex(f[0]);
      const std::string& name = f[1];
      if (!f[13].empty()) d.simple_lower[cp] = hex(f[13]);
      // The two range markers also begin with '<', so they are tested before the real-name branch.
      // Other bracketed entries, such as "<control>", match no branch and leave no name.
      if (name.ends_with(", First>")) {
        range_first = cp;
      } else if (name.ends_with(", Last>")) {
        // Eight characters go: the leading '<' and the seven of ", Last>". "<Hangul Syllable,
        // Last>" has 23 characters and leaves the 15 of "Hangul Syllable". A First line must have
        // come before, since range_first is dereferenced.
        d.ranges.push_back({*range_first, cp, name.substr(1, name.size() - 8)});
      } else if (name[0] != '<') {
        d.names[cp] = name;
      }
    }
    return d;
  }();
  return data;
}

// The Hangul syllable naming rule of the Unicode standard (chapter 3.12), with the jamo
// short names of Jamo.txt.
std::string hangul_name(char32_t cp) {
  static const char* const lead[] = {"G", "GG", "N", "D", "DD", "R", "M", "B", "BB", "S",
                                     "SS", "", "J", "JJ", "C", "K", "T", "P", "H"};
  static const char* const vowel[] = {"A", "AE", "YA", "YAE", "EO", "E", "YEO",
                                      "YE", "O", "WA", "WAE", "OE", "YO", "U",
                                      "WEO", "WE", "WI", "YU", "EU", "YI", "I"};
  static const char* const tail[] = {"", "G", "GG", "GS", "N", "NJ", "NH", "D", "L", "LG",
                                     "LM", "LB", "LS", "LT", "LP", "LH", "M", "B", "BS", "S",
                                     "SS", "NG", "J", "C", "K", "T", "P", "H"};
  // Needs a code point from AC00 to D7A3; a lower one would wrap round and index far outside the
  // tables. Each lead covers 588 syllables, 21 vowels times 28 tails. For D4DB, s is 10459: lead
  // 17 is P, the remainder 463 gives vowel 16, WI, and tail 15, LH, hence "pwilh".
  const unsigned s = static_cast<unsigned>(cp) - 0xAC00;
  return ascii_lower(std::string("HANGUL SYLLABLE ") + lead[s / 588] + vowel[(s % 588) / 28] +
                     tail[s % 28]);
}

TEST(UnicodeNames, EveryNameWrittenInUnicodeDataIsReturnedInLowerCase) {
  std::size_t wrong = 0;
  for (const auto& [cp, name] : unicode_data().names) {
    const auto got = character_name(cp);
    if (got != ascii_lower(name)) {
      // Messages stop after ten, but the count goes on, so the final expectation reports the full
      // number of mismatches.
      if (++wrong <= 10) ADD_FAILURE() << std::hex << static_cast<unsigned>(cp) << " " << name;
    }
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_GT(unicode_data().names.size(), 30000u);
}

TEST(UnicodeNames, RangesOfIdeographsAndSyllablesHaveNamesByRule) {
  std::size_t checked = 0;
  for (const auto& range : unicode_data().ranges) {
    // Samples every 97th code point, then goes one by one once fewer than 97 remain, so both ends
    // of the range are checked. For the Hangul syllables that is 116 strided samples and the last
    // 16 singly.
    for (char32_t cp = range.first; cp <= range.last; cp += (cp + 97 <= range.last ? 97 : 1)) {
      // Stays empty for ranges that match none of the rules, such as surrogates and private use,
      // so there the test demands that no name is returned.
      std::optional<std::string> expected;
      if (range.what.starts_with("CJK Ideograph")) expected = hex_name("cjk unified ideograph-", cp);
      else if (range.what.starts_with("Tangut Ideograph")) expected = hex_name("tangut ideograph-", cp);
      else if (range.what == "Hangul Syllable") expected = hangul_name(cp);
      EXPECT_EQ(character_name(cp), expected) << range.what << " " << std::hex << static_cast<unsigned>(cp);
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000u);
}

TEST(UnicodeNames, WorkedExamplesOfNamesByRule) {
  const struct {
    char32_t cp;
    const char* name;
  } cases[] = {
      {0x4E00, "cjk unified ideograph-4e00"},
      {0x20000, "cjk unified ideograph-20000"},
      {0xF900, "cjk compatibility ideograph-f900"},
      {0x2F800, "cjk compatibility ideograph-2f800"},
      {0xAC00, "hangul syllable ga"},
      {0xAC01, "hangul syllable gag"},
      {0xD4DB, "hangul syllable pwilh"},
      {0xD7A3, "hangul syllable hih"},
      {0x17000, "tangut ideograph-17000"},
      {0x18D08, "tangut ideograph-18d08"},
      {0x18800, "tangut component-001"},
      {0x18AFF, "tangut component-768"},
      {0x18B00, "khitan small script character-18b00"},
      {0x1B170, "nushu character-1b170"},
  };
  for (const auto& c : cases) EXPECT_EQ(character_name(c.cp), c.name) << std::hex << static_cast<unsigned>(c.cp);
}

TEST(UnicodeNames, ControlsSurrogatesPrivateUseAndUnassignedHaveNoName) {
  const auto& data = unicode_data();
  // Characters in these ranges have names but no line of their own, so data.names alone would
  // wrongly count them as nameless.
  std::vector<std::pair<char32_t, char32_t>> named_ranges;
  for (const auto& r : data.ranges) {
    if (r.what.starts_with("CJK Ideograph") || r.what.starts_with("Tangut Ideograph") ||
        r.what == "Hangul Syllable") {
      named_ranges.emplace_back(r.first, r.last);
    }
  }
  std::size_t wrong = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    bool named = data.names.contains(cp);
    for (const auto& [first, last] : named_ranges) named = named || (cp >= first && cp <= last);
    if (named) continue;
    if (character_name(cp).has_value() && ++wrong <= 10) {
      ADD_FAILURE() << "unexpected name for " << std::hex << static_cast<unsigned>(cp);
    }
  }
  EXPECT_EQ(wrong, 0u);
  // Spot checks that do not depend on the parsed data, including 110000, one past the last code
  // point.
  for (const char32_t cp : {0x0u, 0x1Fu, 0x7Fu, 0x9Fu, 0xD800u, 0xE000u, 0x378u, 0x10FFFFu, 0x110000u}) {
    EXPECT_EQ(character_name(cp), std::nullopt) << std::hex << static_cast<unsigned>(cp);
  }
}

TEST(UnicodeLowerCase, FullMappingFollowsUnicodeDataAndUnconditionalSpecialCasing) {
  std::map<char32_t, std::u32string> expected;
  for (const auto& [cp, lower] : unicode_data().simple_lower) expected[cp] = std::u32string(1, lower);
  std::ifstream in(ucd_path("SpecialCasing.txt"));
  std::string line;
  std::size_t special = 0;
  while (std::getline(in, line)) {
    const std::string data = line.substr(0, line.find('#'));
    if (trim(data).empty()) continue;
    const auto f = split(data, ';');
    // Conditional mappings depend on context or language, which the function under test does not
    // consider, so they must not replace the simple ones.
    if (f.size() > 4 && !trim(f[4]).empty()) continue;  // a condition list
    std::u32string lower;
    // Without the trim, the blank after the semicolon would produce an empty first part and hex
    // would throw.
    for (const auto& part : split(trim(f[1]), ' ')) lower += hex(part);
    // Overwrites the simple mapping where both exist: U+0130 goes from 0069 alone to 0069 0307.
    expected[hex(f[0])] = lower;
    ++special;
  }
  EXPECT_GT(special, 50u);
  std::size_t wrong = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // Surrogates have no UTF-8 encoding, so there is no text to pass in.
    if (!is_scalar_value(cp)) continue;
    std::string want;
    const auto it = expected.find(cp);
    if (it == expected.end()) append_utf8(want, cp);
    else for (const char32_t to : it->second) append_utf8(want, to);
    if (to_lower_full(utf8_encode(cp)) != want && ++wrong <= 10) {
      ADD_FAILURE() << "lower case of " << std::hex << static_cast<unsigned>(cp);
    }
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(UnicodeLowerCase, MapsWholeTextsAndCopiesMalformedBytes) {
  // The literals in the malformed case are split because B is a hex digit and would otherwise be
  // read as part of the \xFF escape. The last sigma becomes CF 83 like the first, in line with the
  // conditional mappings skipped above.
  const struct {
    const char* what;
    std::string_view text, lower;
  } cases[] = {
      {"ascii", "Latin SMALL Letter", "latin small letter"},
      {"capital I with dot above grows a combining dot", "\xC4\xB0", "i\xCC\x87"},
      {"final sigma is not contextual", "\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x83"},
      {"deseret, outside the BMP", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},
      {"malformed bytes unchanged", "A\xFF" "B\xC3", "a\xFF" "b\xC3"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower_full(c.text), c.lower) << c.what;
}

TEST(UnicodeWhiteSpace, MatchesPropList) {
  std::set<char32_t> expected;
  std::ifstream in(ucd_path("PropList.txt"));
  std::string line;
  while (std::getline(in, line)) {
    const std::string data = line.substr(0, line.find('#'));
    const auto f = split(data, ';');
    if (f.size() < 2 || trim(f[1]) != "White_Space") continue;
    const std::string cps = trim(f[0]);
    const auto dots = cps.find("..");
    // For a single code point dots is npos, and substr then takes the whole field. "0009..000D"
    // gives 9 and, two characters past the dots, D.
    const char32_t first = hex(cps.substr(0, dots));
    const char32_t last = dots == std::string::npos ? first : hex(cps.substr(dots + 2));
    for (char32_t cp = first; cp <= last; ++cp) expected.insert(cp);
  }
  EXPECT_EQ(expected.size(), 25u);
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // Stops at the first mismatch, where the loops above count on.
    ASSERT_EQ(is_white_space(cp), expected.contains(cp)) << std::hex << static_cast<unsigned>(cp);
  }
}

TEST(UnicodeVersion, IsTheOneNamedInTheDataDirectory) {
  std::ifstream in(ucd_path("VERSION"));
  std::string version;
  std::getline(in, version);
  EXPECT_EQ(unicode_version(), version);
  // Pins the version as well, so moving the tables and the data directory together to another
  // release still fails here until this literal is changed.
  EXPECT_EQ(unicode_version(), "15.0.0");
}

}  // namespace
}  // namespace charvex
