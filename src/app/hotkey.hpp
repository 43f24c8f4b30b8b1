#pragma once
// The global hotkey: registration at start-up, the press handler and rebinding.
#include <optional>
#include <string>

#include "app/app.hpp"

namespace charvex {

// Registers the stored hotkey text. An unreadable text or a refused registration is
// reported on the standard error stream and leaves the program without a hotkey.
void register_startup_hotkey(App& app, const std::string& text);

// The hotkey handler (UI thread). A press toggles the panel; a release only ends the hold
// that insertions wait for.
void on_hotkey(App& app, platform::HotkeyState state);

// What a press of the hotkey does, also asked for by `charvex --toggle` (UI thread): hides
// the panel when it is shown or waits to open, else opens it.
void toggle_panel(App& app);

// The hotkey facility's report (UI thread) that the keyboard layout no longer has the
// registered combination's key: said on the standard error stream like a refused
// registration at start-up, with the stored hotkey text.
void on_hotkey_lost(App& app, const KeyCombination& combination, const std::string& error);

// UI thread. The text that the hotkey text's combination types on the active keyboard
// layout (Ctrl+Alt as AltGr on Windows), which the settings point out; nothing when the
// text is no combination or it types nothing.
std::optional<std::string> hotkey_typed_text(App& app, const std::string& text);

// Moves the hotkey from the old text to the new one. On failure the error is the
// command's error text, and the old hotkey keeps (or gets back) its registration.
std::optional<std::string> rebind_hotkey(App& app, const std::string& old_text,
                                         const std::string& new_text);

}  // namespace charvex
