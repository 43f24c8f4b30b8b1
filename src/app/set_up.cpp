// Start-up on the UI thread, and the handlers that App passes on.
#include <thread>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/config.hpp"
#include "app/diagnostics.hpp"
#include "app/font_coverage.hpp"
#include "app/hotkey_binding.hpp"
#include "app/panel_control.hpp"
#include "app/tray_handlers.hpp"
#include "core/search.hpp"

namespace charvex {

Status App::set_up() {
  AppState& app = *m_state;
  auto folder = app.desktop.config_folder();
  if (!folder) return Error{"cannot name the configuration folder: " + folder.error()};

  // What the store cannot tell anyone (an unreadable file, a failed save) goes to the
  // standard error stream.
  Store store = Store::load(*folder / config::state_file_name, report_error_line,
                            app.store_files);
  const Settings settings = store.settings();
  {
    std::lock_guard lock(app.sheets.mutex);
    app.sheets.sheets = build_sheets(settings.sheets);
  }
  app.pinned.store(false);

  set_search_locale(app.desktop.user_locale());

  // The name list is built once, off the UI thread, so the first search finds it ready.
  try {
    std::thread(ensure_named_characters).detach();
  } catch (const std::system_error& error) {
    return Error{std::string("cannot start the warm-up thread: ") + error.what()};
  }

  // Reading every installed font takes a moment: the page gets the answer when it is ready.
  start_font_coverage(m_state);

  app.store.emplace(std::move(store));
  register_startup_hotkey(app, settings.hotkey);
  if (Status built = build_tray(m_state, settings.hotkey); !built) {
    return Error{"cannot build the tray icon: " + built.error()};
  }
  return {};
}

void App::on_hotkey(platform::HotkeyState state) { charvex::on_hotkey(*m_state, state); }

platform::CloseReply App::on_panel_event(std::string_view label, platform::WindowEvent event) {
  return charvex::on_panel_event(*m_state, label, event);
}

void App::on_tray_event(const platform::TrayEvent& event) {
  charvex::on_tray_event(*m_state, event);
}

void App::on_menu_event(const std::string& id) { charvex::on_menu_event(*m_state, id); }

void App::show_panel() { charvex::show_panel(*m_state); }

void App::hide_panel() { charvex::hide_panel(*m_state); }

}  // namespace charvex
