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

// UI thread. Who holds the X input focus: nobody (no window, the root, a focus that
// follows the pointer), the panel (`panel` or a window that holds it, such as the window
// manager's frame, which keeps the focus while the manager has not yet given it on after a
// hide), or another window, named by its client window (the one with WM_STATE, above or
// below the focused window); and whether `asked` is still a viewable window.
platform::FocusState focus_state(GdkDisplay* display, GdkWindow* panel,
                                 const std::optional<platform::FocusTarget>& asked);

}  // namespace charvex::linux_desktop
