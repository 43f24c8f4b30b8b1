#pragma once
// The tray icon: building it, and what its clicks and menu items do.
#include <memory>
#include <string>

#include "app/app_state.hpp"

namespace charvex {

std::string tray_tooltip(const std::string& hotkey_text);

// Builds the icon with the menu "Open picker", "Quit" and the tooltip for the hotkey.
Status build_tray(const std::shared_ptr<AppState>& app, const std::string& hotkey_text);

void on_tray_event(AppState& app, const platform::TrayEvent& event);
void on_menu_event(AppState& app, const std::string& id);
// The tray's report of whether the icon is shown: without a tray the user is told on the
// standard error stream how to reach the panel, and the page is told so that it offers a
// way to quit.
void on_tray_shown(AppState& app, bool shown);
// Ends the program with status 0, as the tray menu's "Quit" does.
void quit_program(AppState& app);

}  // namespace charvex
