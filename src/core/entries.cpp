#include "entries.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

#include "catalogue.hpp"
#include "emoji_tables.hpp"
#include "sequence_search.hpp"
#include "unicode.hpp"
#include "utf8.hpp"

namespace charvex {
namespace {

// Whole blocks of combining marks (and the few punctuation marks and symbols inside them),
// ascending. The page draws these on a dotted circle; a category lookup would split the
// blocks and treat spacing marks differently, which the panel does not want.
constexpr std::array<CodeRange, 24> combining_ranges{{
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05C7}, {0x0610, 0x061A},
    {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06ED}, {0x0711, 0x0711},
    {0x0730, 0x074A}, {0x07EB, 0x07F3}, {0x0816, 0x082D}, {0x0859, 0x085B},
    {0x08D3, 0x0903}, {0x093A, 0x094F}, {0x0951, 0x0957}, {0x0962, 0x0963},
    {0x135D, 0x135F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x20D0, 0x20F0},
    {0x302A, 0x302F}, {0x3099, 0x309A}, {0x10A01, 0x10A0F}, {0x10A38, 0x10A3F},
}};

// Invisible spaces, separators and format controls: a cell for them would look empty.
constexpr std::array<CodeRange, 8> sheet_skipped_ranges{{
    {0x0600, 0x0605}, {0x061C, 0x061C}, {0x06DD, 0x06DD}, {0x070F, 0x070F},
    {0x2000, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x206F}, {0x110BD, 0x110BD},
}};

// Both tables are ascending and disjoint, so the only candidate is the last range that
// starts at or before `cp`.
template <std::size_t N>
bool in_ranges(const std::array<CodeRange, N>& ranges, char32_t cp) {
  const auto after = std::ranges::upper_bound(ranges, cp, {}, &CodeRange::first);
  return after != ranges.begin() && cp <= std::prev(after)->last;
}

}  // namespace

bool is_combining_mark(char32_t cp) { return in_ranges(combining_ranges, cp); }

bool is_sheet_skipped(char32_t cp) { return in_ranges(sheet_skipped_ranges, cp); }

std::string presentation_text(char32_t cp, Presentation presentation) {
  const auto ranges = emoji::TEXT_DEFAULT_RANGES;
  // Every search result and sheet cell asks, and few are emoji: blocks of 256 code points
  // that no range touches are answered without a search.
  static const std::vector<bool> touched_blocks = [&] {
    std::vector<bool> out((0x10FFFF >> 8) + 1, false);
    for (const emoji::Range& r : ranges) {
      for (char32_t b = r.first >> 8; b <= (r.last >> 8) && b < out.size(); ++b) out[b] = true;
    }
    return out;
  }();
  if ((cp >> 8) >= touched_blocks.size() || !touched_blocks[cp >> 8]) return {};
  const auto after = std::upper_bound(ranges.begin(), ranges.end(), cp,
                                      [](char32_t v, const emoji::Range& r) { return v < r.first; });
  if (cp < 0x80 || after == ranges.begin() || cp > std::prev(after)->last) return {};
  std::string out = utf8_encode(cp);
  append_utf8(out, presentation == Presentation::text ? U'\uFE0E' : U'\uFE0F');
  return out;
}

std::optional<CharEntry> char_entry(char32_t cp) {
  if (is_sheet_skipped(cp) || !is_scalar_value(cp)) return std::nullopt;
  std::optional<std::string> name = character_name(cp);
  if (!name) return std::nullopt;
  return CharEntry{utf8_encode(cp), std::move(*name), cp, is_combining_mark(cp), {},
                   presentation_text(cp, Presentation::text)};
}

std::optional<CharEntry> favourite_entry(std::string_view key) {
  if (key.empty()) return std::nullopt;
  // A stored key is whatever text was picked; one that does not start with a well-formed
  // code point still gets a cell, shown without a name.
  const std::optional<char32_t> first = first_code_point(key);
  if (!first) return CharEntry{std::string(key), {}, U'\uFFFD', false, {}, {}};
  // A picked emoji sequence (a flag, a toned hand) is named as a whole.
  if (const auto name = sequence_name(key)) return CharEntry{std::string(key), std::string(*name), *first, false, {}, {}};
  // A character alone is drawn as in the search results.
  const std::string display = key == utf8_encode(*first) ? presentation_text(*first, Presentation::text) : std::string();
  return CharEntry{std::string(key), character_name(*first).value_or(std::string()), *first,
                   is_combining_mark(*first), {}, display};
}

}  // namespace charvex
