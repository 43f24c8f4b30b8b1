#pragma once
// Accelerator text: "Ctrl+Alt+U", modifiers and then one key joined by "+".
#include <cstdint>
#include <string>
#include <string_view>

#include "result.hpp"

namespace charvex {

enum class Modifier : std::uint8_t { alt = 1, control = 2, shift = 4, super = 8 };

// Every key that can be the main key of a hotkey, one value per physical key, and `symbol`:
// whichever key types a given character on the user's layout ("Ö" on a German keyboard).
enum class Key : std::uint16_t {
  a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z,
  digit0, digit1, digit2, digit3, digit4, digit5, digit6, digit7, digit8, digit9,
  backquote, backslash, bracket_left, bracket_right, comma, equal, minus, period, quote,
  semicolon, slash,
  backspace, enter, space, tab, del, insert,
  home, end, page_up, page_down, arrow_up, arrow_down, arrow_left, arrow_right,
  caps_lock, num_lock, scroll_lock, print_screen, pause, escape,
  numpad0, numpad1, numpad2, numpad3, numpad4, numpad5, numpad6, numpad7, numpad8, numpad9,
  numpad_add, numpad_subtract, numpad_multiply, numpad_divide, numpad_decimal, numpad_enter,
  numpad_equal,
  f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
  f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24,
  volume_up, volume_down, volume_mute,
  media_play, media_pause, media_play_pause, media_stop, media_track_next, media_track_previous,
  symbol,
};

struct KeyCombination {
  std::uint8_t modifiers = 0;  // Modifier flags
  Key key = Key::a;
  // For Key::symbol: the character the key types, in lower case ("ö" for "Ö"); else 0.
  char32_t symbol = 0;

  bool has(Modifier m) const { return (modifiers & static_cast<std::uint8_t>(m)) != 0; }
  bool operator==(const KeyCombination&) const = default;
};

// Reads an accelerator text, ignoring case. Besides the names of the key table, a key may
// be named by the one character it types ("Ctrl+Alt+Ö", "Ctrl+#"; "Plus" for "+", which
// separates the parts), as the settings view names keys that have no name in the table.
// The error text describes the empty-token, unrecognised-key (naming the token) or format
// error.
Result<KeyCombination> read_accelerator(std::string_view text);

// A readable name of a key ("U", "F5", "ArrowUp"), for logs and tests; "Symbol" for
// Key::symbol, whose name is its character.
std::string_view key_display_name(Key key);

// The canonical text of a combination: "Ctrl", "Alt", "Shift", "Super" in that order,
// then the key's display name, joined by "+" ("Ctrl+Alt+U"); a symbol key is its character
// ("Ctrl+Alt+ö", "Ctrl+Plus").
std::string accelerator_text(const KeyCombination& combination);

// Whether the settings view may bind a combination system-wide: it holds Ctrl, Alt or
// Super, or its key is one of F1 to F24. A key with no modifier or with Shift alone would
// be taken from every other program (capital A could no longer be typed anywhere).
bool is_safe_hotkey(const KeyCombination& combination);

// Why the settings view refuses the combination written `text`.
std::string unsafe_hotkey_text(std::string_view text);

}  // namespace charvex
