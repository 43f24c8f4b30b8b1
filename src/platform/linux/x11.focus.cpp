#include "platform/linux/x11.focus.hpp"

// Xutil.h needs Xlib's Status macro, which x11.include.hpp takes away.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdint>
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

bool has_property(Display* xdisplay, ::Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int read = XGetWindowProperty(xdisplay, window, property, 0, 0, False, AnyPropertyType,
                                      &type, &format, &count, &after, &data);
  if (data != nullptr) XFree(data);
  return read == Success && type != None;
}

// The first 32-bit value of a property of the given type, or 0.
std::uint64_t cardinal_property(Display* xdisplay, ::Window window, const char* name, Atom wanted) {
  const Atom property = XInternAtom(xdisplay, name, True);
  if (property == None) return 0;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::uint64_t value = 0;
  if (XGetWindowProperty(xdisplay, window, property, 0, 1, False, wanted, &type, &format, &count,
                         &after, &data) == Success &&
      type == wanted && format == 32 && count == 1 && data != nullptr) {
    // Xlib hands 32-bit items over as longs.
    value = static_cast<std::uint64_t>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data != nullptr) XFree(data);
  return value;
}

std::uint64_t window_pid(Display* xdisplay, ::Window window) {
  return cardinal_property(xdisplay, window, "_NET_WM_PID", XA_CARDINAL);
}

std::uint64_t client_leader(Display* xdisplay, ::Window window) {
  return cardinal_property(xdisplay, window, "WM_CLIENT_LEADER", XA_WINDOW);
}

// The client below a window: the first window with WM_STATE in its subtree, breadth first.
::Window client_below(Display* xdisplay, ::Window window, Atom wm_state, int depth) {
  if (depth <= 0) return None;
  ::Window root_return = None, parent = None;
  ::Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(xdisplay, window, &root_return, &parent, &children, &count) == 0) return None;
  ::Window found = None;
  for (unsigned int i = 0; i < count && found == None; ++i) {
    if (has_property(xdisplay, children[i], wm_state)) found = children[i];
  }
  for (unsigned int i = 0; i < count && found == None; ++i) {
    found = client_below(xdisplay, children[i], wm_state, depth - 1);
  }
  if (children != nullptr) XFree(children);
  return found;
}

// The client window (the one the window manager marks with WM_STATE) of the focused
// window: the focus rests on a client, on one of its children (xterm's text area), or on
// a window manager's frame around one. None when there is no such client.
::Window client_window(Display* xdisplay, ::Window focus) {
  const Atom wm_state = XInternAtom(xdisplay, "WM_STATE", True);
  if (wm_state == None) return None;
  const ::Window root = DefaultRootWindow(xdisplay);
  ::Window window = focus;
  for (int depth = 0; depth < max_depth && window != None && window != root; ++depth) {
    if (has_property(xdisplay, window, wm_state)) return window;
    window = parent_of(xdisplay, window);
  }
  return client_below(xdisplay, focus, wm_state, 3);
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

platform::FocusState focus_state(GdkDisplay* display, GdkWindow* panel,
                                 const std::optional<platform::FocusTarget>& asked) {
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return {};
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const ::Window root = DefaultRootWindow(xdisplay);
  const ::Window panel_window =
      panel != nullptr && GDK_IS_X11_WINDOW(panel) ? gdk_x11_window_get_xid(panel) : None;
  platform::FocusState state;
  // The windows asked about may go away meanwhile: their errors read as "gone".
  gdk_x11_display_error_trap_push(display);
  const ::Window focus = focused_window(xdisplay);
  if (focus == None) {
    state.holder = platform::FocusHolder::nobody;
  } else {
    for (::Window window = panel_window; window != None && window != root;
         window = parent_of(xdisplay, window)) {
      if (window == focus) {
        state.holder = platform::FocusHolder::panel;
        break;
      }
    }
  }
  if (state.holder == platform::FocusHolder::window) {
    const ::Window client = client_window(xdisplay, focus);
    if (client != None && client == panel_window) {
      state.holder = platform::FocusHolder::panel;
    } else if (client != None) {
      state.window = platform::FocusTarget{client, window_pid(xdisplay, client),
                                           client_leader(xdisplay, client)};
    }
  }
  if (asked) {
    XWindowAttributes attributes{};
    state.asked_exists =
        XGetWindowAttributes(xdisplay, static_cast<::Window>(asked->window), &attributes) != 0 &&
        attributes.map_state == IsViewable;
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return state;
}

}  // namespace charvex::linux_desktop
