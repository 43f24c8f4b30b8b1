#pragma once
// The tray icon: a StatusNotifierItem over D-Bus with a com.canonical.dbusmenu menu, and
// an XEmbed icon (GtkStatusIcon) while no StatusNotifierWatcher is on the bus.
// Lives on the GTK main loop.
#include <memory>

#include "platform/desktop.hpp"

namespace charvex::linux_desktop {

std::unique_ptr<platform::Tray> create_linux_tray();

}  // namespace charvex::linux_desktop
