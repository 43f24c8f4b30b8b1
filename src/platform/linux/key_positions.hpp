#pragma once
// Where the keys of the main block sit, by the XKB names of their positions ("AC01" is the
// key that types a on a us keyboard). The hotkey's grab finds a letter, digit or
// punctuation key by the symbol it types on the current layout; on a layout without that
// symbol (Cyrillic, Greek...) it takes the key at the us position instead, which is what
// the page names when the key types no ASCII letter or digit. No Xlib here.
#include <optional>
#include <string_view>

#include "core/accelerator.hpp"

namespace charvex::linux_desktop {

// The XKB name of the key's position on a us keyboard, or nothing for keys whose symbol
// is the same on every layout (function, editing, keypad and media keys).
std::optional<std::string_view> us_position_name(Key key);

}  // namespace charvex::linux_desktop
