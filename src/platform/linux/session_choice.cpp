#include "platform/linux/session_choice.hpp"

#include <string_view>

namespace charvex::linux_desktop {

namespace {

// The globals of the protocols the Wayland channels speak.
constexpr std::string_view virtual_keyboard_global = "zwp_virtual_keyboard_manager_v1";
constexpr std::string_view data_control_global = "zwlr_data_control_manager_v1";

bool offers(const SessionFacts& facts, std::string_view global) {
  return facts.wayland_globals.contains(std::string(global));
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
  choice.hotkey = HotkeyChannel::desktop_shortcut;
  if (offers(facts, virtual_keyboard_global)) choice.typing = TypingChannel::wayland_virtual_keyboard;
  if (offers(facts, data_control_global)) choice.clipboard = ClipboardChannel::wayland_data_control;
  choice.placement = PlacementChannel::xwayland_pointer;
  return choice;
}

std::vector<platform::FacilityChannel> describe(const SessionChoice& choice) {
  if (choice.kind == SessionKind::x11) return {};
  std::vector<platform::FacilityChannel> out;
  out.push_back({"hotkey",
                 "a shortcut of the desktop that runs charvex --toggle (the hotkey itself works "
                 "only while an X11 window has the focus)",
                 "bind a key to charvex --toggle: on sway, bindsym Ctrl+Alt+U exec charvex "
                 "--toggle in its config; on GNOME, Settings → Keyboard → Custom Shortcuts; "
                 "on KDE, System Settings → Shortcuts → Custom Shortcuts"});
  out.push_back({"typing",
                 choice.typing == TypingChannel::wayland_virtual_keyboard
                     ? "the compositor's virtual keyboard (zwp_virtual_keyboard_v1)"
                     : "XTest, which reaches only X11 (XWayland) windows",
                 choice.typing == TypingChannel::wayland_virtual_keyboard
                     ? ""
                     : "for Wayland-native applications choose Clipboard paste"});
  out.push_back({"clipboard",
                 choice.clipboard == ClipboardChannel::wayland_data_control
                     ? "the compositor's data-control protocol (zwlr_data_control_manager_v1)"
                     : "the X11 selections, which the compositor shares through XWayland",
                 ""});
  out.push_back({"panel placement",
                 "an XWayland window at the pointer while the pointer is over an X11 window, "
                 "else where it was shown last",
                 ""});
  return out;
}

}  // namespace charvex::linux_desktop
