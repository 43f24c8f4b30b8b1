// Sets of code points as ranges: merging, lookup, the page's JSON and the text form.
#include "core/code_ranges.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace charvex {
namespace {

using Pairs = std::vector<std::pair<char32_t, char32_t>>;

// Passes the pairs on as they stand, unsorted and unchecked, so that the merge test can hand in
// reversed and overlapping ranges.
std::vector<CodeRange> ranges(const Pairs& pairs) {
  std::vector<CodeRange> out;
  for (const auto& [first, last] : pairs) out.push_back({first, last});
  return out;
}

// Turns the result back into pairs, which have their own equality and which GoogleTest can print
// without help.
Pairs pairs(const std::vector<CodeRange>& ranges) {
  Pairs out;
  for (const auto& range : ranges) out.emplace_back(range.first, range.last);
  return out;
}

// Ranges join when the next one starts at most one past the last end: 0x43 and 0x44 touch, while
// 0x43 and 0x45 leave 0x44 out and stay apart. The case at the top of the type guards that test
// against overflow, since 0xFFFFFFFF plus one wraps to 0 in a char32_t.
TEST(CodeRanges, MergeSortsAndJoinsOverlappingAndTouchingRanges) {
  const struct {
    const char* what;
    Pairs input;
    Pairs expected;
  } cases[] = {
      {"nothing", {}, {}},
      {"one range", {{0x41, 0x5A}}, {{0x41, 0x5A}}},
      {"out of order", {{0x2190, 0x21FF}, {0x41, 0x5A}}, {{0x41, 0x5A}, {0x2190, 0x21FF}}},
      {"touching", {{0x41, 0x43}, {0x44, 0x44}}, {{0x41, 0x44}}},
      {"a gap of one stays", {{0x41, 0x43}, {0x45, 0x46}}, {{0x41, 0x43}, {0x45, 0x46}}},
      {"overlapping", {{0x41, 0x50}, {0x48, 0x5A}}, {{0x41, 0x5A}}},
      {"inside another", {{0x41, 0x5A}, {0x45, 0x46}}, {{0x41, 0x5A}}},
      {"the same twice", {{0x41, 0x41}, {0x41, 0x41}}, {{0x41, 0x41}}},
      {"first past last is dropped", {{0x50, 0x41}, {0x60, 0x61}}, {{0x60, 0x61}}},
      {"the whole code space", {{0, 0xFFFF}, {0x10000, 0x10FFFF}}, {{0, 0x10FFFF}}},
      {"at the top of the type", {{0xFFFFFFF0, 0xFFFFFFFF}, {0xFFFFFFFF, 0xFFFFFFFF}},
       {{0xFFFFFFF0, 0xFFFFFFFF}}},
  };
  for (const auto& c : cases) EXPECT_EQ(pairs(merge_ranges(ranges(c.input))), c.expected) << c.what;
}

TEST(CodeRanges, ContainTellsWhetherACodePointIsInARange) {
  // Sorted and without overlaps, the form in which merge_ranges returns its ranges.
  const auto set = ranges({{0x41, 0x43}, {0x2190, 0x2191}, {0x12000, 0x12000}});
  const struct {
    const char* what;
    char32_t code_point;
    bool expected;
  } cases[] = {
      {"below everything", 0x20, false}, {"a first", 0x41, true},
      {"inside", 0x42, true},           {"a last", 0x43, true},
      {"between", 0x44, false},         {"second range", 0x2191, true},
      {"a range of one", 0x12000, true}, {"past everything", 0x12001, false},
      {"zero", 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ranges_contain(set, c.code_point), c.expected) << c.what;
  EXPECT_FALSE(ranges_contain({}, 0x41)) << "an empty set";
}

TEST(CodeRanges, JsonIsPairsOfDecimalNumbersOrNull) {
  const struct {
    const char* what;
    // Two levels of emptiness that must stay apart in the output: no value at all becomes null,
    // while a known set without ranges becomes [].
    std::optional<Pairs> input;
    std::string expected;
  } cases[] = {
      {"unknown", std::nullopt, "null"},
      {"known to be empty", Pairs{}, "[]"},
      {"ranges", Pairs{{0x41, 0x43}, {0x1F600, 0x1F64F}}, "[[65,67],[128512,128591]]"},
  };
  for (const auto& c : cases) {
    std::string out;
    // Naming the optional in one branch gives the conditional its type, to which nullopt then
    // converts.
    write_ranges_json(out, c.input ? std::optional(ranges(*c.input)) : std::nullopt);
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

// Empty text is an empty set, but an empty item beside a comma is an error. The result comes back
// merged: 44 and 41-43 touch and become 0x41-0x44. Unlike merge_ranges, which drops a backwards
// range, the reader refuses the whole text for one.
TEST(CodeRanges, ReadTakesHexadecimalRangesSeparatedByCommas) {
  const struct {
    const char* what;
    const char* input;
    std::optional<Pairs> expected;  // nothing: an error
  } cases[] = {
      {"empty", "", Pairs{}},
      {"one value", "2190", Pairs{{0x2190, 0x2190}}},
      {"a range", "0041-005A", Pairs{{0x41, 0x5A}}},
      {"lower case", "1f600-1f64f", Pairs{{0x1F600, 0x1F64F}}},
      {"several, merged", "44,41-43,2190", Pairs{{0x41, 0x44}, {0x2190, 0x2190}}},
      {"the last code point", "10FFFF", Pairs{{0x10FFFF, 0x10FFFF}}},
      {"past the last code point", "110000", std::nullopt},
      {"backwards", "5A-41", std::nullopt},
      {"not hexadecimal", "00G1", std::nullopt},
      {"an empty item", "41,,42", std::nullopt},
      {"a trailing comma", "41,", std::nullopt},
      {"a dash without an end", "41-", std::nullopt},
      {"spaces", "41, 42", std::nullopt},
      {"a sign", "+41", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = read_ranges(c.input);
    if (c.expected) {
      // Stops the test before the dereference below when the text was refused, and shows the
      // reader's own message.
      ASSERT_TRUE(read) << c.what << ": " << read.error();
      EXPECT_EQ(pairs(*read), *c.expected) << c.what;
    } else {
      EXPECT_FALSE(read) << c.what;
    }
  }
}

}  // namespace
}  // namespace charvex
