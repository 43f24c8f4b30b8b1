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

// UI thread. Whether the X input focus rests on a window outside `panel`: not on the
// panel, not on a window that holds it (the window manager's frame, which keeps the focus
// while the manager has not yet given it on after a hide), not on the root and not
// nowhere. Keys sent before then reach no application.
bool focus_outside(GdkDisplay* display, GdkWindow* panel);

}  // namespace charvex::linux_desktop
