#include "platform/linux/x11.focus.hpp"

// Xutil.h needs Xlib's Status macro, which x11.include.hpp takes away.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

#include "platform/linux/x11.include.hpp"

namespace charvex::linux_desktop {
namespace {

// Deeper than any client's own window tree below its frame.
constexpr int max_depth = 32;

// The window's parent, or None when it cannot be told (the window went away).
::Window parent_of(Display* xdisplay, ::Window window) {
  ::Window root_return = None, parent = None;
  ::Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(xdisplay, window, &root_return, &parent, &children, &count) == 0) return None;
  if (children != nullptr) XFree(children);
  return parent;
}

// The window that has the input focus; None when no window has it, the root has it or it
// follows the pointer.
::Window focused_window(Display* xdisplay) {
  ::Window focus = None;
  int revert_to = 0;
  XGetInputFocus(xdisplay, &focus, &revert_to);
  return focus == PointerRoot || focus == DefaultRootWindow(xdisplay) ? None : focus;
}

}  // namespace

std::optional<platform::WindowClass> focused_window_class(GdkDisplay* display) {
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const ::Window root = DefaultRootWindow(xdisplay);
  // The focused window may go away while it is looked at: its errors end the walk.
  gdk_x11_display_error_trap_push(display);
  ::Window window = focused_window(xdisplay);
  std::optional<platform::WindowClass> found;
  for (int depth = 0; depth < max_depth && window != None && window != root; ++depth) {
    XClassHint hint{};
    if (XGetClassHint(xdisplay, window, &hint) != 0) {
      found = platform::WindowClass{hint.res_name != nullptr ? hint.res_name : "",
                                    hint.res_class != nullptr ? hint.res_class : ""};
      if (hint.res_name != nullptr) XFree(hint.res_name);
      if (hint.res_class != nullptr) XFree(hint.res_class);
      break;
    }
    window = parent_of(xdisplay, window);
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return found;
}

bool focus_outside(GdkDisplay* display, GdkWindow* panel) {
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return true;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const ::Window root = DefaultRootWindow(xdisplay);
  gdk_x11_display_error_trap_push(display);
  const ::Window focus = focused_window(xdisplay);
  bool outside = focus != None;
  if (outside && panel != nullptr && GDK_IS_X11_WINDOW(panel)) {
    ::Window window = gdk_x11_window_get_xid(panel);
    for (int depth = 0; depth < max_depth && window != None && window != root; ++depth) {
      if (window == focus) {
        outside = false;
        break;
      }
      window = parent_of(xdisplay, window);
    }
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return outside;
}

}  // namespace charvex::linux_desktop
