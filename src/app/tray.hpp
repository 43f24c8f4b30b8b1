#pragma once
// The tray icon: building it, what its clicks and menu items do, and quitting.
#include <string>
#include <vector>

#include "app/app.hpp"

namespace charvex {

std::string tray_tooltip(const std::string& hotkey_text);

// The menu: "Open picker", "Settings…", "Start at login" (a check item showing the present
// state, where the application has a login start) and "Quit". A start at login set for the
// program at another path is moved to this one.
std::vector<platform::TrayMenuItem> tray_menu(App& app);

// Builds the icon with the menu and the tooltip for the hotkey. The tray's handlers keep
// the application alive.
Status build_tray(App& app, const std::string& hotkey_text);

// The tray's handlers (UI thread).
void on_tray_event(App& app, const platform::TrayEvent& event);
void on_menu_event(App& app, const std::string& id);
// The tray's report of whether the icon is shown: without a tray the user is told on the
// standard error stream how to reach the panel, and the page is told so that it offers a
// way to quit.
void on_tray_shown(App& app, bool shown);

// "Start at login": turns the start at sign-in on or off and ticks the item as it now is;
// a failure is one line on the standard error stream.
void toggle_login_start(App& app);

// Ends the program with status 0, as the tray menu's "Quit" does.
void quit_program(App& app);

}  // namespace charvex
