#pragma once
// Start-up: what the application installs with the desktop before the event loop runs, and
// what it does once the loop is ready.
#include "app/app.hpp"

namespace charvex {

// Installs the hotkey handler, the command handler and the panel's window-event handler
// with the desktop; they keep the application alive. Call once, before the event loop runs.
void install_handlers(App& app);

// Runs once on the UI thread when the event loop is ready: loads the store, builds the
// sheets, starts the warm-up thread, registers the hotkey and builds the tray.
Status set_up(App& app);

}  // namespace charvex
