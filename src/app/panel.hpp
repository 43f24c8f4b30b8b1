#pragma once
// Showing, hiding and pinning the panel, and the panel's window-event rules.
#include <string_view>

#include "app/app.hpp"

namespace charvex {

// Opens the panel at the pointer, gives it the focus and tells the page "panel-opened".
// Ends pin mode first, so the panel can take the focus and the page's reset is true.
void show_panel(App& app);

// Ends pin mode if it is on and hides the panel; a panel in front first hands the front to
// the window it was opened over, where the system lets it.
void hide_panel(App& app);

// The window-event handler (UI thread).
platform::CloseReply on_panel_event(App& app, std::string_view label,
                                    platform::WindowEvent event);

// The window steps of "set_pinned", after the pin flag holds `on`. The error is that of
// making the panel (non-)focusable; later failures are ignored.
Status apply_pin_mode(App& app, bool on);

// After a kept pick: show the panel again and give it the focus, with no move and no
// "panel-opened". Any thread: the requests run on the UI thread.
void show_panel_again(App& app);

}  // namespace charvex
