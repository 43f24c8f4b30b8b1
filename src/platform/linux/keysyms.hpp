#pragma once
// What character an X keysym types, and which keysym types a character: the mapping the
// keyboard map and the synthesiser share. Plain numbers, no Xlib, so that it is tested
// without an X server.
#include <cstddef>
#include <optional>

namespace charvex::linux_desktop {

using KeySym = unsigned long;

// Keysyms named in X11/keysymdef.h (XK_Return, XK_Tab), which this file does not include.
inline constexpr KeySym keysym_return = 0xff0d;
inline constexpr KeySym keysym_tab = 0xff09;

// The keysym that stands for a code point: Latin-1 printable characters are their own
// keysyms, a line end or a tab is the key of its own, the rest use the Unicode keysym range
// (0x1000000 | code point), which every client reads.
KeySym keysym_for(char32_t code_point);

// The code point a keysym types, or nothing for function keys, dead keys, keypad keys
// and keysyms that type no character: the Latin-1 and Unicode keysyms by rule, the legacy
// ones (Latin-2 to Korean, technical, arrows, the euro sign...) from keysymdef.h's table.
std::optional<char32_t> character_of(KeySym keysym);

// The legacy keysyms and their characters, ascending by keysym; generated from
// X11/keysymdef.h by tools/gen_keysyms.py.
struct LegacyKeysym {
  KeySym keysym;
  char32_t code_point;
};
extern const LegacyKeysym legacy_keysyms[];
extern const std::size_t legacy_keysym_count;

}  // namespace charvex::linux_desktop
