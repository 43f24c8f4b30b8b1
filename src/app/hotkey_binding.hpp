#pragma once
// The global hotkey: registration at start-up, the press handler and rebinding.
#include <optional>
#include <string>

#include "app/app_state.hpp"

namespace charvex {

// Registers the stored hotkey text. An unreadable text or a refused registration is
// reported on the standard error stream and leaves the program without a hotkey.
void register_startup_hotkey(AppState& app, const std::string& text);

// A press toggles the panel; releases are ignored.
void on_hotkey(AppState& app, platform::HotkeyState state);

// Moves the hotkey from the old text to the new one. On failure the error is the
// command's error text, and the old hotkey keeps (or gets back) its registration.
std::optional<std::string> rebind_hotkey(AppState& app, const std::string& old_text,
                                         const std::string& new_text);

}  // namespace charvex
