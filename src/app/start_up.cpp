#include "app/start_up.hpp"

#include "app/commands.hpp"
#include "app/config.hpp"
#include "app/diagnostics.hpp"
#include "app/font_coverage.hpp"
#include "app/hotkey.hpp"
#include "app/panel.hpp"
#include "app/tray.hpp"
#include "core/search.hpp"

namespace charvex {

void install_handlers(App& app) {
  std::shared_ptr<App> self = app.shared_from_this();
  app.desktop.set_hotkey_handler([self](platform::HotkeyState state) { on_hotkey(*self, state); });
  app.desktop.hotkeys().set_lost_handler(
      [self](const KeyCombination& combination, const std::string& error) {
        on_hotkey_lost(*self, combination, error);
      });
  app.desktop.set_command_handler(
      [self](const std::string& name, const std::string& args,
             std::function<void(platform::CommandReply)> reply) {
        invoke(*self, name, args, std::move(reply));
      });
  app.desktop.set_view_lost_handler([self](const std::string& what) {
    report_failure(*self, NoticeKind::view, what, view_notice());
  });
  app.desktop.set_window_event_handler(
      [self](std::string_view label, platform::WindowEvent event) {
        return on_panel_event(*self, label, event);
      });
}

Status set_up(App& app) {
  auto folder = app.desktop.config_folder();
  if (!folder) return Error{"cannot name the configuration folder: " + folder.error()};

  // What the store says (an unreadable file, a failed save) goes to the standard error
  // stream; a failed save also to the user, whose changes are about to be lost.
  const std::filesystem::path state_path = *folder / config::state_file_name;
  auto report = [weak = app.weak_from_this(), state_path](std::string_view line) {
    auto self = weak.lock();
    if (self && line.starts_with(Store::SAVE_FAILURE_PREFIX)) {
      report_failure(*self, NoticeKind::saving, line, saving_notice(state_path.string()));
    } else {
      report_error_line(line);
    }
  };
  Store store = Store::load(state_path, report, app.store_files);
  const Settings settings = store.settings();
  {
    std::lock_guard lock(app.sheets.mutex);
    app.sheets.sheets = build_sheets(settings.sheets);
  }
  app.pinned.store(false);

  set_search_locale(app.desktop.user_locale());

  // The name list is views over tables compiled into the program: set up here, it takes
  // no time and needs no thread that could still run when the program ends.
  ensure_named_characters();

  // Reading every installed font takes a moment: the page gets the answer when it is ready.
  start_font_coverage(app);

  app.store.emplace(std::move(store));
  // Where the session chose how a facility reaches other applications (Wayland), the user
  // is told which way each goes, and what to do where it falls short.
  for (const platform::FacilityChannel& channel : app.desktop.facility_channels()) {
    report_error_line(facility_channel_line(channel));
  }
  register_startup_hotkey(app, settings.hotkey);
  if (Status built = build_tray(app, settings.hotkey); !built) {
    return Error{"cannot build the tray icon: " + built.error()};
  }
  // The page asks for its boot answer once its web process has started and loaded it, a
  // few hundred milliseconds from now, while the UI thread mostly waits: the answer's bulk
  // is written in that wait rather than while the page waits for it.
  app.desktop.run_on_ui_thread([weak = app.weak_from_this()] {
    if (auto self = weak.lock()) prepare_boot_answer(*self);
  });
  return {};
}

}  // namespace charvex
