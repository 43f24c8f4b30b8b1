#pragma once
// Typing through the compositor's virtual keyboard (zwp_virtual_keyboard_v1, which wlroots
// compositors offer): it reaches Wayland-native windows and XWayland ones alike. The
// keyboard has a connection to the compositor of its own, which no event loop reads, so
// that the insertion's thread can use it.
#include <memory>

#include "platform/desktop.hpp"

namespace charvex::linux_desktop {

// The program's one virtual keyboard. Connects at once; a keyboard that could not connect
// fails every request of its synthesisers with the reason.
class WlKeyboardDevice;
std::shared_ptr<WlKeyboardDevice> create_wl_keyboard_device();

// A synthesiser over the keyboard. Any thread.
std::unique_ptr<platform::KeyboardSynthesiser> create_wl_synthesiser(
    std::shared_ptr<WlKeyboardDevice> device);

}  // namespace charvex::linux_desktop
