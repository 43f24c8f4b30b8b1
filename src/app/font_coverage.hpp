#pragma once
// Which code points the installed fonts can draw: built once, off the UI thread, and
// handed to the page, which draws the others as missing rather than as empty cells.
#include <functional>

#include "platform/desktop.hpp"

namespace charvex {

struct App;

// Starts building the coverage on the worker pool. UI thread, once (set_up).
void start_font_coverage(App& app);

// Answers with the coverage ([[first,last],...], or null where the system cannot tell)
// once it is built: at once when it is, else when the build ends. UI thread.
void answer_font_coverage(App& app, std::function<void(platform::CommandReply)> reply);

}  // namespace charvex
