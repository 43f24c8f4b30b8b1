#include "platform/linux/x11.modifiers.hpp"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace charvex::linux_desktop {

namespace {

bool is_lock_key(Display* display, KeyCode keycode) {
  const KeySym keysym = XkbKeycodeToKeysym(display, keycode, 0, 0);
  return keysym == XK_Caps_Lock || keysym == XK_Shift_Lock || keysym == XK_Num_Lock ||
         keysym == XK_Scroll_Lock;
}

}  // namespace

bool modifier_keys_down(Display* display) {
  if (display == nullptr) return false;
  char keys[32] = {};
  XQueryKeymap(display, keys);
  XModifierKeymap* map = XGetModifierMapping(display);
  if (map == nullptr) return false;
  bool held = false;
  // Eight modifiers (Shift, Lock, Control, Mod1 to Mod5), each with up to
  // max_keypermod keycodes, 0 for an unused slot.
  for (int slot = 0; slot < 8 * map->max_keypermod && !held; ++slot) {
    const KeyCode keycode = map->modifiermap[slot];
    if (keycode == 0) continue;
    const bool down = (keys[keycode / 8] & (1 << (keycode % 8))) != 0;
    held = down && !is_lock_key(display, keycode);
  }
  XFreeModifiermap(map);
  return held;
}

}  // namespace charvex::linux_desktop
