#pragma once
// Character entries: one character as the page sees it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace charvex {

// In JSON: {"c": text, "n": name, "u": code_point, "k": combining, "a": matched_alias},
// "a" only when it is not empty.
struct CharEntry {
  std::string text;          // the text to insert
  std::string name;          // lower-case Unicode name, or empty
  char32_t code_point = 0;   // the (first) code point
  bool combining = false;    // drawn on a dotted circle: a combining mark
  // A search's match through an alias or keyword: the text that matched (else empty).
  std::string matched_alias;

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
