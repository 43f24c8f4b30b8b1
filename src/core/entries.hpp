#pragma once
// Character entries: one character as the page sees it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace charvex {

// In JSON: {"c": text, "n": name, "u": code_point, "k": combining, "a": matched_alias,
// "d": display}, "a" only when it is not empty, "d" only when it is neither empty nor the
// text.
struct CharEntry {
  std::string text;          // the text to insert
  std::string name;          // lower-case Unicode name, or empty
  char32_t code_point = 0;   // the (first) code point
  bool combining = false;    // drawn on a dotted circle: a combining mark
  // A search's match through an alias or keyword: the text that matched (else empty).
  std::string matched_alias;
  // What the panel draws instead of the text, when that differs: the character with the
  // variation selector that asks for its text or emoji presentation (else empty).
  std::string display{};  // a default, so that the entries written without it stay valid

  bool operator==(const CharEntry&) const = default;
};

// Membership in the fixed list of 24 combining-mark ranges.
bool is_combining_mark(char32_t cp);

// The code points that never become entries on a sheet (invisible spaces and controls).
bool is_sheet_skipped(char32_t cp);

// The entry for one code point of a sheet, or nothing; drawn as text.
std::optional<CharEntry> char_entry(char32_t cp);

// How a character that has both a text and an emoji form is drawn: as text (sheets of
// symbols, name and keyword results) or as emoji (the Emoji sheet).
enum class Presentation { text, emoji };

// The character followed by U+FE0E (text) or U+FE0F (emoji) when it is an emoji drawn as
// text by default (Emoji=Yes, Emoji_Presentation=No) outside ASCII, else empty. ASCII's
// digits, # and * are such emoji too, but no font draws them as emoji on their own.
std::string presentation_text(char32_t cp, Presentation presentation);

// The entry for one pick-count key, or nothing for the empty key.
std::optional<CharEntry> favourite_entry(std::string_view key);

}  // namespace charvex
