#include "platform/linux/session_choice.hpp"

#include <string_view>

namespace charvex::linux_desktop {

namespace {

// The globals of the protocols the Wayland channels speak.
constexpr std::string_view virtual_keyboard_global = "zwp_virtual_keyboard_manager_v1";

bool offers(const SessionFacts& facts, std::string_view global) {
  return facts.wayland_globals.contains(std::string(global));
}

platform::FacilityChannel hotkey_line(HotkeyChannel channel) {
  if (channel == HotkeyChannel::portal_global_shortcuts) {
    return {"hotkey",
            "the desktop portal's global shortcuts (org.freedesktop.portal.GlobalShortcuts)",
            "the desktop keeps the key it was given first: change it in the desktop's "
            "shortcut settings (on KDE, System Settings → Shortcuts)"};
  }
  return {"hotkey",
          "a shortcut of the desktop that runs charvex --toggle (the hotkey itself works "
          "only while an X11 window has the focus)",
          "bind a key to charvex --toggle: on sway, bindsym Ctrl+Alt+U exec charvex "
          "--toggle in its config; on GNOME, Settings → Keyboard → Custom Shortcuts; "
          "on KDE, System Settings → Shortcuts → Custom Shortcuts"};
}

platform::FacilityChannel typing_line(TypingChannel channel) {
  switch (channel) {
    case TypingChannel::wayland_virtual_keyboard:
      return {"typing", "the compositor's virtual keyboard (zwp_virtual_keyboard_v1)", ""};
    case TypingChannel::portal_remote_desktop:
      return {"typing",
              "the desktop portal's remote control (org.freedesktop.portal.RemoteDesktop), "
              "which the desktop asks the user to allow once",
              "characters that the keyboard layout has no key for may not arrive: choose "
              "Clipboard paste for them"};
    case TypingChannel::xtest:
      break;
  }
  return {"typing", "XTest, which reaches only X11 (XWayland) windows",
          "for Wayland-native applications choose Clipboard paste"};
}

}  // namespace

SessionKind session_kind(const char* wayland_display, const char* session_type) {
  if (wayland_display != nullptr && wayland_display[0] != '\0') return SessionKind::wayland;
  if (session_type != nullptr && std::string_view(session_type) == "wayland") return SessionKind::wayland;
  return SessionKind::x11;
}

SessionChoice choose_channels(const SessionFacts& facts) {
  SessionChoice choice;
  choice.kind = facts.kind;
  if (facts.kind == SessionKind::x11) return choice;
  // An X key grab fires only while an XWayland window has the focus; everywhere else a
  // shortcut of the desktop runs `charvex --toggle`. The grab stays for the XWayland windows.
  // Where the desktop's portal holds global shortcuts (KDE Plasma, GNOME 48), it fires
  // whatever window has the focus.
  choice.hotkey = facts.portal_interfaces.contains(portal_global_shortcuts_interface)
                      ? HotkeyChannel::portal_global_shortcuts
                      : HotkeyChannel::desktop_shortcut;
  // The virtual keyboard types any character; the portal's remote control (KDE, GNOME)
  // reaches Wayland-native windows too, where the compositor has no virtual keyboard.
  if (offers(facts, virtual_keyboard_global)) {
    choice.typing = TypingChannel::wayland_virtual_keyboard;
  } else if (facts.portal_interfaces.contains(portal_remote_desktop_interface)) {
    choice.typing = TypingChannel::portal_remote_desktop;
  }
  choice.placement = PlacementChannel::xwayland_pointer;
  return choice;
}

std::vector<platform::FacilityChannel> describe(const SessionChoice& choice) {
  if (choice.kind == SessionKind::x11) return {};
  std::vector<platform::FacilityChannel> out;
  out.push_back(hotkey_line(choice.hotkey));
  out.push_back(typing_line(choice.typing));
  out.push_back({"clipboard", "the X11 selections, which the compositor shares through XWayland", ""});
  out.push_back({"panel placement",
                 "an XWayland window at the pointer while the pointer is over an X11 window, "
                 "else where it was shown last",
                 ""});
  return out;
}

}  // namespace charvex::linux_desktop
