#pragma once
// Where each character sits on the current keyboard map: the keycode and the modifier
// keys to hold, read through XKB for the keyboard's active group. Used by the XTest
// synthesiser, on its own X connection.
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/linux/keysyms.hpp"

// Xlib's own types, named without its header: Xlib defines a Status macro that would
// hide charvex::Status in every file that includes this one.
struct _XDisplay;

namespace charvex::linux_desktop {

using KeyCode = unsigned char;

struct KeyStroke {
  KeyCode keycode = 0;
  std::vector<KeyCode> modifiers;  // pressed before the key, released after it
};

class Keymap {
 public:
  // Reads the map of the display's core keyboard. Nothing when XKB is unavailable.
  static std::optional<Keymap> read(_XDisplay* display);

  // The stroke that types the character without remapping anything, if any key does.
  std::optional<KeyStroke> stroke_for(char32_t code_point) const;

  // Keycodes that carry no keysym at all: free to be remapped for a while.
  const std::vector<KeyCode>& spare_keycodes() const { return m_spares; }

 private:
  std::unordered_map<char32_t, KeyStroke> m_strokes;
  std::vector<KeyCode> m_spares;
};

}  // namespace charvex::linux_desktop
