#pragma once
// What the desktop portals are given on plain values, so that it is tested without a bus:
// the hotkey as a GlobalShortcuts trigger, and text as the keysyms RemoteDesktop types.
#include <string>
#include <string_view>
#include <vector>

#include "core/accelerator.hpp"
#include "core/result.hpp"
#include "platform/linux/keysyms.hpp"

namespace charvex::linux_desktop {

// The combination in the portals' shortcut form: the modifiers CTRL, ALT, SHIFT and LOGO,
// then the key's XKB keysym name, joined by "+" ("CTRL+ALT+U", "LOGO+F5", "CTRL+KP_Add").
// A symbol key is named by its Unicode keysym ("CTRL+ALT+U00F6" for ö), which every XKB
// name lookup accepts.
std::string portal_trigger(const KeyCombination& combination);

// The keysym of each character of the text, in order: what NotifyKeyboardKeysym is sent
// (keysym_for's choice: Latin-1 as itself, a line end and a tab as their keys, the rest,
// astral characters too, as 0x1000000 + the code point). An error for text that is not
// UTF-8.
Result<std::vector<KeySym>> portal_keysyms(std::string_view utf8);

}  // namespace charvex::linux_desktop
