#pragma once
// Keyboard synthesis on X11 through XTest. Each synthesiser opens its own connection to
// the X server, so it can be used from an insertion thread without touching GTK.
#include <memory>

#include "platform/desktop.hpp"

namespace charvex::linux_desktop {

std::unique_ptr<platform::KeyboardSynthesiser> create_x11_synthesiser();

// Blocks until the spare keycodes that the synthesisers remapped have their empty map back
// (at most the 200 ms that the last one rests after its key). Called before the program
// ends, so that no keycode stays remapped and no thread is left using Xlib.
void wait_for_key_restores();

}  // namespace charvex::linux_desktop
