#include "app/panel.hpp"

#include "app/config.hpp"
#include "core/placement.hpp"

namespace charvex {

namespace {

// The monitor under the pointer, else the primary one; nothing when neither answers.
std::optional<MonitorBounds> monitor_for(platform::Screen& screen, IntPoint pointer) {
  if (auto at = screen.monitor_at(pointer); at && at->has_value()) return **at;
  if (auto primary = screen.primary_monitor(); primary && primary->has_value()) return **primary;
  return std::nullopt;
}

// Leaves pin mode; the panel becomes focusable again only if pin mode was on.
void end_pin_mode(App& app, platform::Window& panel) {
  if (app.pinned.exchange(false)) (void)panel.set_focusable(true);
}

// The picks of this opening go to the window that has the focus now. A panel opened again
// while it holds the focus itself keeps the window it was opened over first. Where the
// system keeps track, a click on the tray icon or in its menu, which take the front
// themselves, leaves the window the user worked in before it.
void remember_focus_target(App& app) {
  if (std::optional<platform::FocusTarget> last = app.desktop.last_active_window()) {
    app.focus_target = last;
    return;
  }
  const platform::FocusState state = app.desktop.focus_state(std::nullopt);
  switch (state.holder) {
    case platform::FocusHolder::window:
      app.focus_target = state.window;
      break;
    case platform::FocusHolder::nobody:
      app.focus_target.reset();
      break;
    case platform::FocusHolder::panel:
      break;
  }
}

// Windows hands the front, once the active panel hides, to the next window in its order (a
// window kept always on top comes first), not necessarily the one the panel was opened
// over. The program gives it back itself before the panel goes, while being in front lets
// it; when the window is gone, or the panel is not in front (pinned), the system chooses.
void return_focus(App& app) {
  if (!app.focus_target) return;
  if (app.desktop.focus_state(app.focus_target).holder != platform::FocusHolder::panel) return;
  (void)app.desktop.activate_window(*app.focus_target);
}

}  // namespace

void show_panel(App& app) {
  platform::Window* panel = app.desktop.panel();
  if (!panel) return;
  remember_focus_target(app);
  end_pin_mode(app, *panel);

  auto& screen = app.desktop.screen();
  if (auto pointer = screen.pointer_position()) {
    const IntPoint at{pointer_coordinate(pointer->x), pointer_coordinate(pointer->y)};
    platform::WindowSize size{};
    if (auto outer = panel->outer_size()) size = *outer;
    const IntPoint corner =
        place_panel(at.x, at.y, size.width, size.height, monitor_for(screen, at));
    (void)panel->set_position(corner);
  }
  (void)panel->show();
  (void)panel->give_focus();
  (void)app.desktop.emit(config::panel_opened_event, "null");
}

void hide_panel(App& app) {
  const bool was_pinned = app.pinned.exchange(false);
  if (was_pinned) {
    if (platform::Window* panel = app.desktop.panel()) (void)panel->set_focusable(true);
  }
  if (platform::Window* panel = app.desktop.panel()) {
    return_focus(app);
    (void)panel->hide();
  }
}

platform::CloseReply on_panel_event(App& app, std::string_view label,
                                    platform::WindowEvent event) {
  if (label != config::panel_label) return platform::CloseReply::allow;
  switch (event) {
    case platform::WindowEvent::close_requested:
      // The panel is never closed, only hidden; a pinned panel also leaves pin mode, so
      // the next opening can take the focus again.
      hide_panel(app);
      return platform::CloseReply::refuse;
    case platform::WindowEvent::focus_lost:
      if (!app.pinned.load()) {
        if (platform::Window* panel = app.desktop.panel()) (void)panel->hide();
      }
      return platform::CloseReply::allow;
    case platform::WindowEvent::other:
      return platform::CloseReply::allow;
  }
  return platform::CloseReply::allow;
}

Status apply_pin_mode(App& app, bool on) {
  platform::Window* panel = app.desktop.panel();
  if (!panel) return {};
  if (Status made = panel->set_focusable(!on); !made) return made;
  if (on) {
    // Hiding hands the focus back to the application underneath; showing the now
    // non-focusable panel brings it back without taking the focus.
    return_focus(app);
    (void)panel->hide();
    (void)panel->show();
  } else {
    (void)panel->give_focus();
  }
  return {};
}

void show_panel_again(App& app) {
  app.desktop.run_on_ui_thread([self = app.shared_from_this()] {
    if (platform::Window* panel = self->desktop.panel()) {
      (void)panel->show();
      (void)panel->give_focus();
    }
  });
}

}  // namespace charvex
