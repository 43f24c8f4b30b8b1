#pragma once
// Which modifier keys are down, for a synthesiser that must not send keys while the user
// still holds Control or Alt (of the hotkey, most often).

typedef struct _XDisplay Display;

namespace charvex::linux_desktop {

// Whether a key bound to Shift, Control or Mod1 to Mod5 is down on the core keyboard,
// leaving out the keys that only lock (Caps Lock, Num Lock). False when it cannot be read.
bool modifier_keys_down(Display* display);

}  // namespace charvex::linux_desktop
