// The catalogue against the table it was written from: its shape, a few rows exactly, and
// the construction of the IPA sheet.
#include "core/catalogue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace charvex {

// Found by argument-dependent lookup from inside the standard library and GoogleTest, so
// they live in the type's namespace, with internal linkage.
static bool operator==(const CodeRange& a, const CodeRange& b) {
  // Both ends must match, so two touching ranges such as 10B40-10B7F and 10B80-10BAF do not equal
  // the single range 10B40-10BAF, although they hold the same code points.
  return a.first == b.first && a.last == b.last;
}

// The casts are needed because C++20 deletes the output of a char32_t to a narrow stream; as plain
// integers the ends print in hexadecimal.
static void PrintTo(const CodeRange& range, std::ostream* os) {
  *os << std::hex << std::uppercase << static_cast<std::uint32_t>(range.first) << '-'
      << static_cast<std::uint32_t>(range.last);
}

namespace {

// Both ends belong to a range, hence the 1: 0x2600-0x26FF counts as 256. Nothing is deduplicated,
// so a code point in two ranges counts twice.
std::size_t span_of(std::span<const CodeRange> ranges) {
  std::size_t total = 0;
  for (const CodeRange& range : ranges) total += range.last - range.first + 1;
  return total;
}

const SheetDef& row(std::string_view id) {
  const auto rows = catalogue();
  const auto it = std::ranges::find(rows, id, &SheetDef::id);
  EXPECT_NE(it, rows.end()) << id;
  return *it;
}

// Copied into a vector because std::span has no equality operator, which EXPECT_EQ needs.
std::vector<CodeRange> ranges_of(std::string_view id) {
  const auto ranges = row(id).ranges;
  return {ranges.begin(), ranges.end()};
}

TEST(Catalogue, HasFiftyFourRowsWithUniqueWellFormedIds) {
  ASSERT_EQ(catalogue().size(), 54u);
  std::set<std::string_view> ids;
  for (const SheetDef& sheet : catalogue()) {
    EXPECT_TRUE(ids.insert(sheet.id).second) << "duplicate id " << sheet.id;
    EXPECT_FALSE(sheet.id.empty());
    EXPECT_TRUE(std::ranges::all_of(sheet.id, [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; }))
        << sheet.id;
    EXPECT_FALSE(sheet.label.empty()) << sheet.id;
    EXPECT_FALSE(sheet.ranges.empty()) << sheet.id;
  }
}

TEST(Catalogue, ListsTheFourGroupsInOrderEachContiguous) {
  struct Group {
    std::string_view name;
    std::size_t first_row, last_row;  // 1-based, as the table numbers them
  };
  // The four groups cover rows 1 to 54 without a gap, so each row is checked against one name. A
  // new row shifts the bounds of its own group and of those after it.
  const Group groups[] = {
      {"Everyday", 1, 14},
      {"Ancient Near East", 15, 31},
      {"Ancient Mediterranean & Europe", 32, 46},
      {"Modern scripts", 47, 54},
  };
  const auto rows = catalogue();
  for (const Group& group : groups) {
    for (std::size_t n = group.first_row; n <= group.last_row; ++n) {
      EXPECT_EQ(rows[n - 1].group, group.name) << "row " << n << " " << rows[n - 1].id;
    }
  }
}

TEST(Catalogue, DefaultsAreExactlyTheFirstThirteenRows) {
  const auto rows = catalogue();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].is_default, i < 13) << "row " << i + 1 << " " << rows[i].id;
  }
  // Row 14 still belongs to the Everyday group, so the defaults are not simply that group.
  EXPECT_EQ(rows[13].id, "diacritics");
}

TEST(Catalogue, RangesSpanTheDocumentedNumberOfCodePoints) {
  // These are sums over sheets, not counts of distinct code points: 0x00A9-0x00AE is on both the
  // symbols and the punctuation sheet, so its 6 code points are added twice.
  std::size_t defaults = 0, all = 0;
  for (const SheetDef& sheet : catalogue()) {
    all += span_of(sheet.ranges);
    if (sheet.is_default) defaults += span_of(sheet.ranges);
  }
  EXPECT_EQ(defaults, 5674u);
  EXPECT_EQ(all, 12785u);
}

TEST(Catalogue, RangesAreWellFormedScalarValuesThatNeverOverlapWithinASheet) {
  for (const SheetDef& sheet : catalogue()) {
    // Sorted in a copy, because a sheet's own order need not ascend: math lists 0x2A00 before
    // 0x27C0. Once sorted, comparing neighbours is enough to find an overlap.
    std::vector<CodeRange> sorted(sheet.ranges.begin(), sheet.ranges.end());
    std::ranges::sort(sorted, {}, &CodeRange::first);
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      const CodeRange& range = sorted[i];
      EXPECT_LE(range.first, range.last) << sheet.id;
      EXPECT_LE(range.last, 0x10FFFFu) << sheet.id;
      // Two ranges meet when each starts no later than the other ends, so this also catches a
      // range that begins before the surrogates and ends after them.
      EXPECT_FALSE(range.first <= 0xDFFF && range.last >= 0xD800) << sheet.id << " reaches surrogates";
      if (i > 0) {
        EXPECT_GT(range.first, sorted[i - 1].last) << sheet.id << " overlaps itself";
      }
    }
  }
}

TEST(Catalogue, RowsMatchTheTableExactly) {
  struct Case {
    std::string_view id, label, group;
    std::vector<CodeRange> ranges;
  };
  const Case cases[] = {
      {"math", "Math", "Everyday",
       {{0x00B1, 0x00B1}, {0x00D7, 0x00D7}, {0x00F7, 0x00F7}, {0x2200, 0x22FF}, {0x2A00, 0x2AFF},
        {0x27C0, 0x27EF}}},
      {"symbols", "Symbols", "Everyday",
       {{0x2600, 0x26FF}, {0x2700, 0x27BF}, {0x2B12, 0x2BFF}, {0x00A9, 0x00AE}}},
      {"emoji", "Emoji", "Everyday",
       {{0x1F300, 0x1F5FF}, {0x1F600, 0x1F64F}, {0x1F680, 0x1F6D2}, {0x1F910, 0x1F9FF},
        {0x1FA70, 0x1FAF8}}},
      {"punctuation", "Punctuation", "Everyday",
       {{0x2000, 0x206F}, {0x00A1, 0x00BF}, {0x2E00, 0x2E42}}},
      {"numbers", "Numbers", "Everyday",
       {{0x00BC, 0x00BE}, {0x2070, 0x209C}, {0x2150, 0x218B}, {0x2460, 0x24FF}}},
      {"box", "Box & Blocks", "Everyday", {{0x2500, 0x25FF}}},
      {"greek-extended", "Polytonic Greek", "Ancient Mediterranean & Europe", {{0x1F00, 0x1FFE}}},
      {"pahlavi", "Parthian & Pahlavi", "Ancient Near East", {{0x10B40, 0x10B7F}, {0x10B80, 0x10BAF}}},
      {"ethiopic", "Ethiopic (Ge\u02BDez)", "Modern scripts", {{0x1200, 0x137F}, {0x1380, 0x139F}}},
      {"kana", "Kana", "Modern scripts", {{0x3040, 0x30FF}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id));
    const SheetDef& sheet = row(c.id);
    EXPECT_EQ(sheet.label, c.label);
    EXPECT_EQ(sheet.group, c.group);
    // The comparison includes the order of the ranges, so the same ranges listed in another order
    // fail.
    EXPECT_EQ(ranges_of(c.id), c.ranges);
  }
}

TEST(Catalogue, RowFortyNineLabelCarriesTheModifierLetterAsUtf8) {
  const SheetDef& ethiopic = catalogue()[48];
  EXPECT_EQ(ethiopic.id, "ethiopic");
  // The literal is split after \xBD because a hexadecimal escape takes every hexadecimal digit
  // that follows, and the e of "ez" is one.
  EXPECT_EQ(ethiopic.label, "Ethiopic (Ge\xCA\xBD" "ez)");
}

// The IPA sheet: 217 ranges over 343 code points; the first 194 follow the chart, the rest
// are what U+0250..U+036F has left over, ascending.
TEST(Catalogue, IpaSheetIsTheChartFollowedByTheRestOfItsBlocks) {
  const SheetDef& ipa = row("ipa");
  EXPECT_EQ(ipa.ranges.size(), 217u);
  std::vector<char32_t> code_points;
  for (const CodeRange& range : ipa.ranges) {
    for (char32_t cp = range.first; cp <= range.last; ++cp) code_points.push_back(cp);
  }
  // An assertion rather than an expectation, since the iterator arithmetic below needs at least
  // 194 elements.
  ASSERT_EQ(code_points.size(), 343u);

  const std::vector<char32_t> chart(code_points.begin(), code_points.begin() + 194);
  const std::vector<char32_t> rest(code_points.begin() + 194, code_points.end());
  EXPECT_EQ(std::vector<char32_t>(chart.begin(), chart.begin() + 4),
            (std::vector<char32_t>{0x0070, 0x0062, 0x0074, 0x0064}));
  EXPECT_EQ(std::vector<char32_t>(chart.end() - 4, chart.end()),
            (std::vector<char32_t>{0x02A8, 0x02A5, 0x1D7B, 0x1D7F}));
  // The chart's own pairs are the only multi-code-point ranges before the rest begins.
  EXPECT_EQ(span_of(ipa.ranges.first(178)), 194u);

  const std::set<char32_t> in_chart(chart.begin(), chart.end());
  EXPECT_EQ(in_chart.size(), chart.size()) << "the chart names a code point twice";
  std::vector<char32_t> expected_rest;
  // This block has 288 code points. Leaving out 149 means that 139 of the chart's 194 lie inside
  // it and 55 elsewhere, and those 55 play no part in the rest.
  for (char32_t cp = 0x0250; cp <= 0x036F; ++cp) {
    if (!in_chart.contains(cp)) expected_rest.push_back(cp);
  }
  EXPECT_EQ(expected_rest.size(), 149u);
  // Comparing vectors also checks that the rest ascends, because expected_rest is filled in
  // ascending order.
  EXPECT_EQ(rest, expected_rest);
}

}  // namespace
}  // namespace charvex
