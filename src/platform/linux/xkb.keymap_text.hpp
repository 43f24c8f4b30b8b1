#pragma once
// The keyboard map that a virtual keyboard uploads before it types: an xkb keymap in text
// form with one key for each character to type (its keysym: the legacy one where X has
// one, else the Unicode keysym 0x1000000 + the code point, astral ones included), and the
// keys that the paste shortcuts need, Control, Shift and Insert, where a real keyboard has
// them. Pure: no compositor, so the unit tests compile the text with xkbcommon.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace charvex::linux_desktop {

// What a keymap holds: the evdev key codes to send (the xkb keycode less 8) for the named
// keys and for each character.
struct KeymapLayout {
  std::string text;  // the keymap, xkb_keymap { ... }
  std::uint32_t control = 0;
  std::uint32_t shift = 0;
  std::uint32_t insert = 0;
  // Parallel to the characters asked for (repeated characters share a key).
  std::vector<std::uint32_t> character_keys;
};

// The most distinct characters one keymap holds: X clients (XWayland) read keycodes up to
// 255, and the named keys keep their places among them.
inline constexpr std::size_t keymap_capacity = 120;

// A keymap for the characters, or nothing when they need more than keymap_capacity keys.
std::optional<KeymapLayout> keymap_for(const std::u32string& characters);

}  // namespace charvex::linux_desktop
