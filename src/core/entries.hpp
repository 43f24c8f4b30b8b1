#pragma once
// Character entries: one character as the page sees it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace charvex {

struct CharEntry {
  std::string c;  // the text to insert
  std::string n;  // lower-case Unicode name, or empty
  char32_t u = 0; // the (first) code point
  bool k = false; // drawn on a dotted circle: a combining mark
  std::string a;  // a search's match through an alias or keyword: the text that matched

  bool operator==(const CharEntry&) const = default;
};

// Membership in the fixed list of 24 combining-mark ranges.
bool is_combining_mark(char32_t cp);

// The code points that never become entries on a sheet (invisible spaces and controls).
bool is_sheet_skipped(char32_t cp);

// The entry for one code point of a sheet, or nothing.
std::optional<CharEntry> char_entry(char32_t cp);

// The entry for one pick-count key, or nothing for the empty key.
std::optional<CharEntry> favourite_entry(std::string_view key);

}  // namespace charvex
