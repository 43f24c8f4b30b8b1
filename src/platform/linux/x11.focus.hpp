#pragma once
// The window that has the X input focus, told by its WM_CLASS.
#include <optional>

#include <gdk/gdk.h>

#include "platform/desktop.hpp"

namespace charvex::linux_desktop {

// UI thread. The WM_CLASS of the focused window, or of the nearest of its ancestors that
// has one (the focus often rests on a child window of the client, such as xterm's text
// area); nothing when no window has the focus or none of them has a class.
std::optional<platform::WindowClass> focused_window_class(GdkDisplay* display);

}  // namespace charvex::linux_desktop
