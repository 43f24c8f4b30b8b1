#pragma once
// The CLIPBOARD selection through GTK. The selection is owned from the GTK main loop;
// calls from other threads are marshalled there and wait for the answer.
#include <functional>
#include <memory>

#include "platform/desktop.hpp"

namespace charvex::linux_desktop {

using UiThreadRunner = std::function<void(std::function<void()>)>;

// `run_on_ui_thread` posts work to the GTK main loop (from any thread).
std::unique_ptr<platform::Clipboard> create_gtk_clipboard(UiThreadRunner run_on_ui_thread);

}  // namespace charvex::linux_desktop
