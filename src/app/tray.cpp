#include "app/tray.hpp"

#include <cstdlib>

#include "app/app_icon.hpp"
#include "app/config.hpp"
#include "app/diagnostics.hpp"
#include "app/insertion.hpp"

namespace charvex {

std::string tray_tooltip(const std::string& hotkey_text) {
  return std::string(config::product_name) + " - " + hotkey_text;
}

std::vector<platform::TrayMenuItem> tray_menu(App& app) {
  std::vector<platform::TrayMenuItem> menu = {{"open", "Open picker", true, std::nullopt},
                                              {"settings", "Settings\u2026", true, std::nullopt}};
  if (app.login_start) {
    bool on = false;
    if (auto state = app.login_start->state()) {
      // The program was moved since the start was set: the start follows it.
      if (*state == platform::LoginStartState::on_elsewhere) {
        if (Status moved = app.login_start->set_on(true); !moved) {
          report_error_line("could not move the start at login: " + moved.error());
        }
      }
      on = *state != platform::LoginStartState::off;
    } else {
      report_error_line("cannot tell whether charvex starts at login: " + state.error());
    }
    menu.push_back({"login", "Start at login", true, on});
  }
  menu.push_back({"quit", "Quit", true, std::nullopt});
  return menu;
}

Status build_tray(App& app, const std::string& hotkey_text) {
  platform::TrayIconSpec spec;
  spec.png = app_icon_png_32();
  spec.tooltip = tray_tooltip(hotkey_text);
  spec.menu = tray_menu(app);
  spec.menu_on_left_click = false;
  // The tray lives as long as the process, like the application state it refers to.
  std::shared_ptr<App> self = app.shared_from_this();
  spec.on_tray_event = [self](const platform::TrayEvent& event) { on_tray_event(*self, event); };
  spec.on_menu_event = [self](const std::string& id) { on_menu_event(*self, id); };
  spec.on_shown = [self](bool shown) { on_tray_shown(*self, shown); };
  return app.desktop.tray().build(std::move(spec));
}

void on_tray_event(App& app, const platform::TrayEvent& event) {
  // Both the press and the release of the left button open the panel; the right button's
  // release opens the menu through the tray itself.
  if (event.kind == platform::TrayEvent::Kind::click &&
      event.button == platform::MouseButton::left) {
    open_panel_when_free(app);
  }
}

namespace {

void quit_now(App& app) {
  // Picks made while the insertions ended are saved too.
  if (app.store) (void)app.store->flush();
  if (!app.desktop.quit(0)) {
    // The loop cannot be asked to end: tidy up what the user sees and leave at once.
    if (auto* panel = app.desktop.panel()) (void)panel->hide();
    std::_Exit(0);
  }
}

}  // namespace

void toggle_login_start(App& app) {
  if (!app.login_start) return;
  auto state = app.login_start->state();
  const bool was_on = state && *state != platform::LoginStartState::off;
  bool now_on = !was_on;
  if (Status changed = app.login_start->set_on(now_on); !changed) {
    report_error_line(std::string("could not ") + (now_on ? "set" : "remove") +
                      " the start at login: " + changed.error());
    now_on = was_on;
  }
  (void)app.desktop.tray().set_checked("login", now_on);
}

void on_menu_event(App& app, const std::string& id) {
  if (id == "open") {
    open_panel_when_free(app);
  } else if (id == "settings") {
    open_panel_when_free(app);
    (void)app.desktop.emit(config::open_settings_event, "null");
  } else if (id == "login") {
    toggle_login_start(app);
  } else if (id == "quit") {
    quit_program(app);
  }
}

void on_tray_shown(App& app, bool shown) {
  if (!shown && !app.told_no_tray) {
    app.told_no_tray = true;
    const std::string hotkey = app.store ? app.store->settings().hotkey : std::string();
    report_failure(app, NoticeKind::tray,
                   "no system tray was found; press " + hotkey +
                       " to open the panel, and quit from its settings",
                   tray_notice(hotkey));
  }
  if (shown && app.unshown_notice) {
    (void)app.desktop.notify(*app.unshown_notice);
    app.unshown_notice.reset();
  }
  if (shown == app.tray_shown) return;
  app.tray_shown = shown;
  (void)app.desktop.emit(config::tray_changed_event,
                         shown ? R"({"shown":true})" : R"({"shown":false})");
}

void quit_program(App& app) {
  // The last change may still be on its way to the file; a pick that is being inserted
  // is finished first (for a bounded while).
  if (app.store) (void)app.store->flush();
  quit_when_insertions_end(app, [self = app.shared_from_this()] { quit_now(*self); },
                           app.quit_wait_limit);
}

}  // namespace charvex
