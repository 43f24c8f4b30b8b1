#pragma once
// Keyboard synthesis on X11 through XTest. Each synthesiser opens its own connection to
// the X server, so it can be used from an insertion thread without touching GTK.
#include <memory>

#include "platform/desktop.hpp"

namespace charvex::linux_desktop {

std::unique_ptr<platform::KeyboardSynthesiser> create_x11_synthesiser();

}  // namespace charvex::linux_desktop
