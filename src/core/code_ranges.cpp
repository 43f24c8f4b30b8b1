/*
 * Converts hexadecimal range lists into sorted, disjoint code-point ranges, tests membership in
 * them and writes them as JSON number pairs. merge_ranges sets up the order that the binary search
 * in ranges_contain depends on, and read_ranges ends with it, so its result can be searched
 * directly. The JSON writer keeps the ranges as given and merges nothing.
 */
#include "code_ranges.hpp"

#include <algorithm>
#include <charconv>

namespace charvex {

namespace {

constexpr char32_t last_code_point = 0x10FFFF;

void write_number(std::string& out, char32_t value) {
  // Ten digits hold the largest 32-bit value, 4294967295, so to_chars cannot run out of room.
  char digits[10];
  const auto result =
      std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(value));
  out.append(digits, result.ptr);
}

std::optional<char32_t> read_hex(std::string_view text) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // from_chars stops quietly at the first non-digit: "41G" yields 41, and only the end check
  // refuses it.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (value > last_code_point) return std::nullopt;
  return static_cast<char32_t>(value);
}

}  // namespace

std::vector<CodeRange> merge_ranges(std::vector<CodeRange> ranges) {
  std::erase_if(ranges, [](const CodeRange& range) { return range.first > range.last; });
  std::sort(ranges.begin(), ranges.end(),
            [](const CodeRange& a, const CodeRange& b) { return a.first < b.first; });
  std::vector<CodeRange> merged;
  // The subtraction below runs only when first is past last, so the unsigned difference cannot
  // wrap.
  for (const CodeRange& range : ranges) {
    // Touching counts as overlapping: 41-43 and 44-45 are one run, 41-45.
    if (!merged.empty() && (range.first <= merged.back().last ||
                            range.first - merged.back().last == 1)) {
      // max keeps the wider end when one range lies inside another: 41-5A followed by 43-45 stays
      // 41-5A.
      merged.back().last = std::max(merged.back().last, range.last);
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

bool ranges_contain(std::span<const CodeRange> ranges, char32_t code_point) {
  // Only the range before the first one starting past the code point can hold it. With 41-5A and
  // 61-7A, 5F steps back to 41-5A and fails, being past 5A.
  const auto after = std::upper_bound(
      ranges.begin(), ranges.end(), code_point,
      [](char32_t value, const CodeRange& range) { return value < range.first; });
  return after != ranges.begin() && code_point <= std::prev(after)->last;
}

void write_ranges_json(std::string& out, const std::optional<std::vector<CodeRange>>& ranges) {
  if (!ranges) {
    out += "null";
    return;
  }
  out += '[';
  bool first = true;
  for (const CodeRange& range : *ranges) {
    if (!first) out += ',';
    first = false;
    out += '[';
    write_number(out, range.first);
    out += ',';
    write_number(out, range.last);
    out += ']';
  }
  out += ']';
}

Result<std::vector<CodeRange>> read_ranges(std::string_view text) {
  std::vector<CodeRange> ranges;
  // Only a wholly empty text is accepted; in "41," the empty item after the comma is an error.
  if (text.empty()) return ranges;
  for (;;) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const std::size_t dash = item.find('-');
    const auto first = read_hex(item.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : read_hex(item.substr(dash + 1));
    if (!first || !last || *first > *last) {
      return Error{"not a code-point range: \"" + std::string(item) + "\""};
    }
    ranges.push_back({*first, *last});
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return merge_ranges(std::move(ranges));
}

}  // namespace charvex
