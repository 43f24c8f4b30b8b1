#pragma once
// Showing, hiding and pinning the panel, and the panel's window-event rules.
#include <memory>
#include <string_view>

#include "app/app_state.hpp"

namespace charvex {

// Opens the panel at the pointer, gives it the focus and tells the page "panel-opened".
// Ends pin mode first, so the panel can take the focus and the page's reset is true.
void show_panel(AppState& app);

// Ends pin mode if it is on and hides the panel.
void hide_panel(AppState& app);

platform::CloseReply on_panel_event(AppState& app, std::string_view label,
                                    platform::WindowEvent event);

// The window steps of "set_pinned", after the pin flag holds `on`. The error is that of
// making the panel (non-)focusable; later failures are ignored.
Status apply_pin_mode(AppState& app, bool on);

// After a kept pick: show the panel again and give it the focus, with no move and no
// "panel-opened". Any thread: the requests run on the UI thread.
void show_panel_again(const std::shared_ptr<AppState>& app);

}  // namespace charvex
