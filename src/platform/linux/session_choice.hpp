#pragma once
// Which channel carries each facility of the desktop in this session: X11 throughout on an
// X11 session; on a Wayland session, the Wayland protocols the compositor offers where they
// reach Wayland-native applications, and X11 through XWayland for the rest. Chosen once at
// start, from the environment and the compositor's globals, here and nowhere else; the
// choice is said on standard error and in the settings view.
//
// The panel stays an X11 window under XWayland (GDK's X11 backend is forced): the X key
// grab, the focus tracking that sends a pick back to its application and the placement at
// the pointer are X11 requests that the rest of the backend is built on, and they keep
// working for XWayland windows. Typing reaches Wayland-native windows only through the
// compositor's own protocol (XTest reaches X clients alone), so it uses a second
// connection, to the compositor, of its own.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop.hpp"

namespace charvex::linux_desktop {

enum class SessionKind { x11, wayland };

// What the environment and the compositor say of the session.
struct SessionFacts {
  SessionKind kind = SessionKind::x11;
  // The interface names of the compositor's globals; empty on X11 or when the compositor
  // could not be reached.
  std::set<std::string> wayland_globals;
  // The interfaces that the desktop portal on the session bus offers, among those the
  // program can use (portal_global_shortcuts_interface, portal_remote_desktop_interface);
  // empty on X11 or without a portal.
  std::set<std::string> portal_interfaces;
};

inline constexpr const char* portal_global_shortcuts_interface =
    "org.freedesktop.portal.GlobalShortcuts";
inline constexpr const char* portal_remote_desktop_interface =
    "org.freedesktop.portal.RemoteDesktop";

enum class HotkeyChannel { x11_grab, portal_global_shortcuts, desktop_shortcut };
enum class TypingChannel { xtest, wayland_virtual_keyboard, portal_remote_desktop };
// The paste into Wayland-native windows goes through XWayland's clipboard, which the
// compositor passes on to them.
enum class ClipboardChannel { x11_selections };
enum class PlacementChannel { x11_pointer, xwayland_pointer };

struct SessionChoice {
  SessionKind kind = SessionKind::x11;
  HotkeyChannel hotkey = HotkeyChannel::x11_grab;
  TypingChannel typing = TypingChannel::xtest;
  ClipboardChannel clipboard = ClipboardChannel::x11_selections;
  PlacementChannel placement = PlacementChannel::x11_pointer;
};

// The session kind from the two variables that name it: a Wayland display, or a session
// that the login manager calls "wayland". Pure, for the tests.
SessionKind session_kind(const char* wayland_display, const char* session_type);

// The channels for these facts. Pure.
SessionChoice choose_channels(const SessionFacts& facts);

// What each chosen channel is, for the user; nothing on X11, where nothing is chosen.
std::vector<platform::FacilityChannel> describe(const SessionChoice& choice);

// The facts of this process's session: reads the environment and, on Wayland, asks the
// compositor for its globals (one round trip on a connection of its own).
SessionFacts read_session_facts();

}  // namespace charvex::linux_desktop
