#pragma once
// Which keys of the keyboard map carry a hotkey's key, on the layout group that is active
// now. The hotkey's grab follows what a key types: when the layout changes (another map,
// another group), it moves to the keys that type its key there. Plain values, no Xlib, so
// that it is tested without an X server.
#include <string>
#include <vector>

#include "core/accelerator.hpp"
#include "platform/linux/keysyms.hpp"

namespace charvex::linux_desktop {

// One key of the map, as the active group has it.
struct MappedKey {
  unsigned char keycode = 0;
  std::string name;            // its XKB name ("AC10")
  std::vector<KeySym> levels;  // its symbols by shift level, the unshifted one first
};

// The keycodes that carry `key` (whose own keysym is `keysym`, or NoSymbol, 0) or, for
// Key::symbol, the key that types `symbol` (lower case):
// - a symbol key: the keys whose unshifted symbol is that character, in either case;
//   nothing when no key has it, for a key that types it only with other modifiers would
//   fire on a combination the user never chose;
// - a letter or digit: the keys whose unshifted symbol it is, else those with it on any
//   level (the digits of AZERTY are shifted), else the key at its us position (a layout
//   without Latin letters, where the settings view names keys by that position);
// - the punctuation of the key table: the keys whose unshifted symbol it is, else the key
//   at its us position, which is the key the settings view named so before it named keys
//   by their symbols;
// - any other key: the keys whose unshifted symbol it is, else those with it on any level
//   (the keypad's digits, behind Num Lock).
std::vector<unsigned char> keys_carrying(const std::vector<MappedKey>& map, Key key,
                                         KeySym keysym, char32_t symbol);

}  // namespace charvex::linux_desktop
