// Character entries: which code points become entries, their names and their mark flag.
#include "core/entries.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace charvex {

// Readable failures: GoogleTest finds this by argument-dependent lookup.
static void PrintTo(const CharEntry& e, std::ostream* os) {
  *os << "{text:\"" << e.text << "\", name:\"" << e.name << "\", code_point:" << std::hex << "U+"
      << static_cast<std::uint32_t>(e.code_point) << ", combining:" << std::boolalpha << e.combining
      << "}";
}

namespace {

TEST(CombiningMark, HoldsForWholeListedRangesAndNotJustOutsideThem) {
  // The 24 listed ranges; each one's ends are marks and the code points next to them are not.
  const struct {
    // The check on both neighbours works only while listed ranges are at least one code point
    // apart. The tightest gap is 0x0950, which is both the neighbour after 0x094F and the one
    // before 0x0951.
    char32_t first, last;
  } ranges[] = {
      {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05C7}, {0x0610, 0x061A},
      {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06ED}, {0x0711, 0x0711},
      {0x0730, 0x074A}, {0x07EB, 0x07F3}, {0x0816, 0x082D}, {0x0859, 0x085B},
      {0x08D3, 0x0903}, {0x093A, 0x094F}, {0x0951, 0x0957}, {0x0962, 0x0963},
      {0x135D, 0x135F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x20D0, 0x20F0},
      {0x302A, 0x302F}, {0x3099, 0x309A}, {0x10A01, 0x10A0F}, {0x10A38, 0x10A3F},
  };
  for (const auto& range : ranges) {
    SCOPED_TRACE(testing::Message() << std::hex << static_cast<std::uint32_t>(range.first) << "-"
                                    << static_cast<std::uint32_t>(range.last));
    EXPECT_TRUE(is_combining_mark(range.first));
    EXPECT_TRUE(is_combining_mark(range.last));
    // The middle, rounded down: 0x0300-0x036F gives 0x0337. For a range of one, such as 0x0670,
    // all three checks fall on the same code point.
    EXPECT_TRUE(is_combining_mark(range.first + (range.last - range.first) / 2));
    EXPECT_FALSE(is_combining_mark(range.first - 1));
    EXPECT_FALSE(is_combining_mark(range.last + 1));
  }
}

// Membership of the list decides, not the Unicode category. Replacing the list with a category
// lookup would change both kinds of case: 0x05BE is punctuation yet counts as a mark, and 0x09BC
// is a mark yet does not.
TEST(CombiningMark, CountsNonMarksInsideARangeAndIgnoresMarksOutsideTheList) {
  const struct {
    const char* what;
    char32_t cp;
    bool expected;
  } cases[] = {
      {"hebrew punctuation maqaf inside 0591-05C7", 0x05BE, true},
      {"hebrew punctuation paseq inside 0591-05C7", 0x05C0, true},
      {"arabic start of rub el hizb inside 06D6-06ED", 0x06DE, true},
      {"combining acute accent", 0x0301, true},
      {"modifier letter small h", 0x02B0, false},
      {"bengali sign nukta, a mark not on the list", 0x09BC, false},
      {"combining half marks, a mark block not on the list", 0xFE20, false},
      {"latin capital letter a", 0x0041, false},
      {"zero", 0x0000, false},
      {"last code point", 0x10FFFF, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_combining_mark(c.cp), c.expected) << c.what;
}

TEST(SheetSkipped, IsExactlyTheListedInvisibleCodePoints) {
  // Mostly pairs on either side of an edge: 0x05FF stays and 0x0600 goes, 0x0605 goes and 0x0606
  // stays. The soft hyphen 0x00AD and 0xFEFF are format characters too, but are not on the list.
  // Skipping is also separate from the mark ranges: 0x06DD lies inside 06D6-06ED and is skipped,
  // while 0x06DC and 0x06DE beside it are not.
  const struct {
    char32_t cp;
    bool expected;
  } cases[] = {
      {0x05FF, false}, {0x0600, true},  {0x0605, true},  {0x0606, false}, {0x061B, false},
      {0x061C, true},  {0x061D, false}, {0x06DC, false}, {0x06DD, true},  {0x06DE, false},
      {0x070E, false}, {0x070F, true},  {0x0710, false}, {0x1FFF, false}, {0x2000, true},
      {0x200B, true},  {0x200F, true},  {0x2010, false}, {0x2027, false}, {0x2028, true},
      {0x202E, true},  {0x202F, false}, {0x205F, false}, {0x2060, true},  {0x206F, true},
      {0x2070, false}, {0x00AD, false}, {0x08E2, false}, {0x110BC, false}, {0x110BD, true},
      {0x110BE, false}, {0xFEFF, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_sheet_skipped(c.cp), c.expected) << std::hex << "U+" << static_cast<std::uint32_t>(c.cp);
  }
}

// A code point gets no entry when it is skipped on sheets, unassigned, private use, a control
// without a name, a surrogate or above 0x10FFFF. These refusals come back as an empty optional,
// not as an entry with an empty name.
TEST(CharEntry, NamesCodePointsInLowerCaseAndFlagsMarks) {
  const struct {
    const char* what;
    char32_t cp;
    std::optional<CharEntry> expected;
  } cases[] = {
      {"ascii letter", 0x0041, CharEntry{"A", "latin capital letter a", 0x41, false, {}, {}}},
      {"two-byte letter", 0x00E9, CharEntry{"\u00E9", "latin small letter e with acute", 0xE9, false, {}, {}}},
      {"combining mark", 0x0301, CharEntry{"\u0301", "combining acute accent", 0x0301, true, {}, {}}},
      {"modifier letter", 0x02B0, CharEntry{"\u02B0", "modifier letter small h", 0x02B0, false, {}, {}}},
      {"hyphen, first after the skipped spaces", 0x2010, CharEntry{"\u2010", "hyphen", 0x2010, false, {}, {}}},
      {"soft hyphen is not skipped", 0x00AD, CharEntry{"\u00AD", "soft hyphen", 0x00AD, false, {}, {}}},
      {"narrow no-break space is not skipped", 0x202F,
       CharEntry{"\u202F", "narrow no-break space", 0x202F, false, {}, {}}},
      {"four-byte emoji", 0x1F600, CharEntry{"\U0001F600", "grinning face", 0x1F600, false, {}, {}}},
      {"supplementary mark", 0x10A38,
       CharEntry{"\U00010A38", "kharoshthi sign bar above", 0x10A38, true, {}, {}}},
      {"skipped space", 0x2003, std::nullopt},
      {"skipped joiner", 0x200D, std::nullopt},
      {"skipped arabic number sign", 0x0600, std::nullopt},
      {"skipped kaithi number sign", 0x110BD, std::nullopt},
      {"unassigned in greek", 0x0378, std::nullopt},
      {"unassigned in greek capitals", 0x03A2, std::nullopt},
      {"private use", 0xE000, std::nullopt},
      {"control without a name", 0x0007, std::nullopt},
      {"surrogate", 0xD800, std::nullopt},
      {"above the last code point", 0x110000, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(char_entry(c.cp), c.expected) << c.what;
}

// More lenient than char_entry, so that a stored key is not lost: 0x200D, 0xE000 and 0x0378 get no
// entry there but do get one here, the last two with an empty name. Of these cases only the empty
// key has no entry.
TEST(FavouriteEntry, KeepsTheWholeKeyAndDescribesItsFirstCodePoint) {
  const struct {
    const char* what;
    // The key may hold several code points and comes back unchanged as the text. The code point
    // and the mark flag follow the first one: "e" plus an accent gives 101, which is 0x65, and no
    // flag, while the accent first sets it. The name does too, except that a known emoji sequence
    // is named as a whole, so the thumb with a skin tone keeps the code point 0x1F44D but carries
    // the full name.
    std::string key;
    std::optional<CharEntry> expected;
  } cases[] = {
      {"empty key", "", std::nullopt},
      {"single letter", "A", CharEntry{"A", "latin capital letter a", 0x41, false, {}, {}}},
      {"letter and combining accent", "e\u0301",
       CharEntry{"e\u0301", "latin small letter e", 101, false, {}, {}}},
      {"combining mark first", "\u0301a", CharEntry{"\u0301a", "combining acute accent", 0x0301, true, {}, {}}},
      {"skipped on sheets, still a favourite", "\u200D",
       CharEntry{"\u200D", "zero width joiner", 0x200D, false, {}, {}}},
      {"private use first", "\uE000x", CharEntry{"\uE000x", "", 0xE000, false, {}, {}}},
      {"unassigned first", "\u0378", CharEntry{"\u0378", "", 0x0378, false, {}, {}}},
      {"emoji sequence", "\U0001F44D\U0001F3FD",
       CharEntry{"\U0001F44D\U0001F3FD", "thumbs up: medium skin tone", 0x1F44D, false, {}, {}}},
      {"emoji drawn as text by default", "\u2194",
       CharEntry{"\u2194", "left right arrow", 0x2194, false, {}, "\u2194\uFE0E"}},
  };
  // PrintTo shows the text, name, code point and mark flag. If both sides of a failure print
  // alike, look at the last two fields, such as the text with U+FE0E added that the arrow expects.
  for (const auto& c : cases) EXPECT_EQ(favourite_entry(c.key), c.expected) << c.what;
}

}  // namespace
}  // namespace charvex
