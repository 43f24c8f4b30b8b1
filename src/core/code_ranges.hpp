#pragma once
// Sets of code points as sorted, disjoint ranges: the code points the installed fonts can
// draw travel to the page in this form.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue.hpp"
#include "result.hpp"

namespace charvex {

// The same code points as `ranges`, sorted by first code point, with overlapping and
// touching ranges joined: the shortest list that holds them. Ranges whose first is past
// their last are dropped.
std::vector<CodeRange> merge_ranges(std::vector<CodeRange> ranges);

// Whether a code point is in sorted, disjoint ranges (as merge_ranges gives them).
bool ranges_contain(std::span<const CodeRange> ranges, char32_t code_point);

// [[first,last],...] with decimal numbers; "null" for nothing (the system cannot tell).
void write_ranges_json(std::string& out, const std::optional<std::vector<CodeRange>>& ranges);

// Reads "0041-005A,2190" (hexadecimal, inclusive, comma-separated; a single value is a
// range of one; the empty text is no range at all) and merges the result.
Result<std::vector<CodeRange>> read_ranges(std::string_view text);

}  // namespace charvex
