#pragma once
// The global hotkey through the desktop portal's GlobalShortcuts interface, where a Wayland
// desktop offers it (KDE Plasma; GNOME from 48): the compositor holds the shortcut and
// tells this program when it is pressed and released, whichever window has the focus.
// The user's combination is the preferred trigger; the desktop may keep a combination the
// user chose for it there before, or ask in a dialog of its own.
#include <functional>
#include <memory>

#include "platform/desktop.hpp"

namespace charvex::linux_desktop {

// The facility, when the portal on the session bus offers GlobalShortcuts; the error says
// why not, and the shell then falls back to `charvex --toggle` bound to a desktop shortcut.
// `report` receives the presses and releases, on the UI thread. Made on the UI thread, whose
// main loop carries the portal's signals. Registering waits on the UI thread for the
// portal's answer (at most 30 s, while a dialog of the portal asks the user).
Result<std::unique_ptr<platform::HotkeyFacility>> create_portal_global_shortcuts(
    std::function<void(platform::HotkeyState)> report);

}  // namespace charvex::linux_desktop
