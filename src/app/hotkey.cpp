#include "app/hotkey.hpp"

#include "app/diagnostics.hpp"
#include "app/insertion.hpp"
#include "app/panel.hpp"
#include "core/accelerator.hpp"

namespace charvex {

void register_startup_hotkey(App& app, const std::string& text) {
  auto combination = read_accelerator(text);
  if (!combination) {
    report_failure(app, NoticeKind::hotkey, "invalid hotkey " + text + ": " + combination.error(),
                   hotkey_notice(text, combination.error()));
    return;
  }
  if (Status registered = app.desktop.hotkeys().register_hotkey(*combination); !registered) {
    report_failure(app, NoticeKind::hotkey, "could not register " + text + ": " + registered.error(),
                   hotkey_notice(text, registered.error()));
  }
}

void on_hotkey(App& app, platform::HotkeyState state) {
  app.hotkey.set_held(state == platform::HotkeyState::pressed);
  if (state == platform::HotkeyState::released) return;
  toggle_panel(app);
}

void toggle_panel(App& app) {
  bool visible = false;
  if (platform::Window* panel = app.desktop.panel()) {
    // An unreadable visibility counts as hidden: the panel is shown.
    if (auto answer = panel->is_visible()) visible = *answer;
  }
  // A press while the panel waits to open (behind an insertion) counts as a press on an
  // open panel.
  const bool was_opening = cancel_waiting_opening(app);
  if (visible || was_opening) {
    hide_panel(app);
  } else {
    open_panel_when_free(app);
  }
}

void on_hotkey_lost(App& app, const KeyCombination& combination, const std::string& error) {
  // The user knows the hotkey by the text they chose; it names this combination unless a
  // rebinding has just replaced it.
  std::string text = accelerator_text(combination);
  if (app.store) {
    const std::string stored = app.store->settings().hotkey;
    if (auto read = read_accelerator(stored); read && *read == combination) text = stored;
  }
  report_error_line("could not register " + text + ": " + error);
}

std::optional<std::string> hotkey_typed_text(App& app, const std::string& text) {
  auto combination = read_accelerator(text);
  if (!combination) return std::nullopt;
  return app.desktop.hotkeys().typed_text(*combination);
}

std::optional<std::string> rebind_hotkey(App& app, const std::string& old_text,
                                         const std::string& new_text) {
  auto next = read_accelerator(new_text);
  if (!next) return new_text + " is not a shortcut this OS understands";
  // Only a combination chosen in the settings is held to this; a hand-written state file
  // keeps whatever it names.
  if (!is_safe_hotkey(*next)) return unsafe_hotkey_text(new_text);

  auto& hotkeys = app.desktop.hotkeys();
  auto previous = read_accelerator(old_text);
  if (previous) (void)hotkeys.unregister_hotkey(*previous);

  if (Status registered = hotkeys.register_hotkey(*next); !registered) {
    // Keep the hotkey that worked rather than leave the program without one.
    if (previous) (void)hotkeys.register_hotkey(*previous);
    return "could not claim " + new_text + ": " + registered.error();
  }
  return std::nullopt;
}

}  // namespace charvex
