// The session's kind from its environment, and the channel chosen for each facility.
#include <gtest/gtest.h>

#include "platform/linux/session_choice.hpp"

namespace charvex::linux_desktop {
namespace {

// A display name that is not empty decides for Wayland by itself; only without one does the
// session type count, and then any type here but "wayland" means X11.
TEST(SessionChoice, TheKindFollowsTheWaylandDisplayOrTheSessionType) {
  struct Case {
    const char* what;
    // Null stands for an unset variable, which is kept apart from an empty one.
    const char* wayland_display;
    const char* session_type;
    SessionKind expected;
  };
  const Case cases[] = {
      {"neither variable: X11", nullptr, nullptr, SessionKind::x11},
      {"a Wayland display", "wayland-1", nullptr, SessionKind::wayland},
      {"an empty Wayland display names none", "", "x11", SessionKind::x11},
      {"a session of type wayland", nullptr, "wayland", SessionKind::wayland},
      {"a session of type x11", nullptr, "x11", SessionKind::x11},
      {"a tty session without a display", nullptr, "tty", SessionKind::x11},
      {"a display wins over the type", "wayland-0", "x11", SessionKind::wayland},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(session_kind(c.wayland_display, c.session_type), c.expected) << c.what;
  }
}

// Each row gives the facts of a session and the four channels expected from them. On Wayland the
// typing prefers the virtual keyboard, then the RemoteDesktop portal, then XTest; the hotkey takes
// the GlobalShortcuts portal if there is one, and a desktop shortcut otherwise. On X11 neither
// protocols nor portals change anything.
TEST(SessionChoice, EachFacilityTakesTheChannelTheSessionOffers) {
  struct Case {
    const char* what;
    // Filled in the order session kind, Wayland globals, portal interfaces.
    SessionFacts facts;
    HotkeyChannel hotkey;
    TypingChannel typing;
    ClipboardChannel clipboard;
    PlacementChannel placement;
  };
  // With this set the typing goes through the virtual keyboard, while the clipboard stays on the
  // X11 selections and the placement on the XWayland pointer.
  const std::set<std::string> wlroots = {"wl_seat", "zwp_virtual_keyboard_manager_v1",
                                          "zwlr_data_control_manager_v1", "zwlr_layer_shell_v1"};
  // A compositor without a virtual keyboard for ordinary clients, as KWin.
  const std::set<std::string> kwin = {"wl_seat", "zwlr_layer_shell_v1"};
  // The two interfaces are judged separately: a row below offers RemoteDesktop alone and gets
  // portal typing with a desktop shortcut for the hotkey.
  const std::set<std::string> both_portals = {portal_global_shortcuts_interface,
                                              portal_remote_desktop_interface};
  const Case cases[] = {
      {"X11 is X11 throughout, whatever is offered", {SessionKind::x11, wlroots, {}},
       HotkeyChannel::x11_grab, TypingChannel::xtest, ClipboardChannel::x11_selections,
       PlacementChannel::x11_pointer},
      {"wlroots types and copies through its protocols", {SessionKind::wayland, wlroots, {}},
       HotkeyChannel::desktop_shortcut, TypingChannel::wayland_virtual_keyboard,
       ClipboardChannel::x11_selections, PlacementChannel::xwayland_pointer},
      {"a compositor without them falls back to XWayland", {SessionKind::wayland, {"wl_seat"}, {}},
       HotkeyChannel::desktop_shortcut, TypingChannel::xtest, ClipboardChannel::x11_selections,
       PlacementChannel::xwayland_pointer},
      {"data control alone changes nothing", {SessionKind::wayland, {"zwlr_data_control_manager_v1"}, {}},
       HotkeyChannel::desktop_shortcut, TypingChannel::xtest, ClipboardChannel::x11_selections,
       PlacementChannel::xwayland_pointer},
      {"KDE: the hotkey and the typing through the portal",
       {SessionKind::wayland, kwin, both_portals},
       HotkeyChannel::portal_global_shortcuts, TypingChannel::portal_remote_desktop,
       ClipboardChannel::x11_selections, PlacementChannel::xwayland_pointer},
      {"GNOME before 48: the portal types, a desktop shortcut opens the panel",
       {SessionKind::wayland, {"wl_seat"}, {portal_remote_desktop_interface}},
       HotkeyChannel::desktop_shortcut, TypingChannel::portal_remote_desktop,
       ClipboardChannel::x11_selections, PlacementChannel::xwayland_pointer},
      {"the virtual keyboard types every character: it wins over the portal",
       {SessionKind::wayland, wlroots, both_portals},
       HotkeyChannel::portal_global_shortcuts, TypingChannel::wayland_virtual_keyboard,
       ClipboardChannel::x11_selections, PlacementChannel::xwayland_pointer},
      {"X11 keeps its grab and XTest beside a portal", {SessionKind::x11, {}, both_portals},
       HotkeyChannel::x11_grab, TypingChannel::xtest, ClipboardChannel::x11_selections,
       PlacementChannel::x11_pointer},
  };
  for (const Case& c : cases) {
    const SessionChoice choice = choose_channels(c.facts);
    // The kind is passed through unchanged from the facts.
    EXPECT_EQ(choice.kind, c.facts.kind) << c.what;
    EXPECT_EQ(choice.hotkey, c.hotkey) << c.what;
    EXPECT_EQ(choice.typing, c.typing) << c.what;
    EXPECT_EQ(choice.clipboard, c.clipboard) << c.what;
    EXPECT_EQ(choice.placement, c.placement) << c.what;
  }
}

// describe turns a choice into lines of facility, channel and advice. The wording is free except
// for the fragments searched for here, which a user needs in order to act on a line.
TEST(SessionChoice, OnlyAWaylandSessionSaysWhatCarriesEachFacility) {
  // On X11 there is nothing to explain, so the list is empty.
  EXPECT_TRUE(describe(choose_channels({SessionKind::x11, {}, {}})).empty());

  // The virtual keyboard's global is enough for that channel; no wl_seat is offered here.
  const auto lines = describe(choose_channels({SessionKind::wayland, {"zwp_virtual_keyboard_manager_v1"}, {}}));
  std::vector<std::string> facilities;
  for (const auto& line : lines) facilities.push_back(line.facility);
  // Comparing the whole list fixes the order too, and the checks below rely on it: index 0 is the
  // hotkey and index 1 the typing.
  EXPECT_EQ(facilities, (std::vector<std::string>{"hotkey", "typing", "clipboard", "panel placement"}));
  // The hotkey's line says which command to bind; the typing line names the protocol.
  EXPECT_NE(lines[0].advice.find("charvex --toggle"), std::string::npos);
  // The line names the keyboard protocol itself, which is not a part of the manager's name offered
  // above, so echoing the global would not pass.
  EXPECT_NE(lines[1].channel.find("zwp_virtual_keyboard_v1"), std::string::npos);
  // Typing through the virtual keyboard needs nothing from the user, so its advice is empty.
  EXPECT_EQ(lines[1].advice, "");
  // Without the protocol, typing reaches X11 windows only, and the advice says what to do.
  const auto fallback = describe(choose_channels({SessionKind::wayland, {}, {}}));
  EXPECT_NE(fallback[1].channel.find("XTest"), std::string::npos);
  // The advice has to point to pasting through the clipboard as the other way to insert text.
  EXPECT_NE(fallback[1].advice.find("Clipboard paste"), std::string::npos);
  // Through the portals, the lines name them, and nothing asks to bind charvex --toggle.
  const auto portals = describe(choose_channels(
      {SessionKind::wayland, {}, {portal_global_shortcuts_interface, portal_remote_desktop_interface}}));
  EXPECT_NE(portals[0].channel.find("org.freedesktop.portal.GlobalShortcuts"), std::string::npos);
  // The portal registers the hotkey, so advice to bind the command by hand would be misleading.
  EXPECT_EQ(portals[0].advice.find("charvex --toggle"), std::string::npos);
  EXPECT_NE(portals[1].channel.find("org.freedesktop.portal.RemoteDesktop"), std::string::npos);
}

}  // namespace
}  // namespace charvex::linux_desktop
