#pragma once
// Which keys paste in the window that has the focus. Most applications paste with Ctrl+V;
// terminal emulators pass Ctrl+V on to the program running in them, and paste with
// Ctrl+Shift+V or, in the older X terminals, only with Shift+Insert, which pastes the
// PRIMARY selection rather than the clipboard.
#include <optional>

#include "platform/desktop.hpp"

namespace charvex {

enum class PasteKeys { ctrl_v, ctrl_shift_v, shift_insert };

// The paste keys of a window of this class; Ctrl+V for every window not known as a
// terminal, and where the class is unknown.
PasteKeys paste_keys_for(const std::optional<platform::WindowClass>& window);

}  // namespace charvex
