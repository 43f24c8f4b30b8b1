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

Status build_tray(App& app, const std::string& hotkey_text) {
  platform::TrayIconSpec spec;
  spec.png = app_icon_png_32();
  spec.tooltip = tray_tooltip(hotkey_text);
  spec.menu = {{"open", "Open picker", true}, {"quit", "Quit", true}};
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

void on_menu_event(App& app, const std::string& id) {
  if (id == "open") {
    open_panel_when_free(app);
  } else if (id == "quit") {
    quit_program(app);
  }
}

void on_tray_shown(App& app, bool shown) {
  if (!shown && !app.told_no_tray) {
    app.told_no_tray = true;
    const std::string hotkey = app.store ? app.store->settings().hotkey : std::string();
    report_error_line("no system tray was found; press " + hotkey +
                      " to open the panel, and quit from its settings");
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
