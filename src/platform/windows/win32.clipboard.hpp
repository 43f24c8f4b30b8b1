#pragma once
// The clipboard: its Unicode text (CF_UNICODETEXT), and every format of memory data to be
// offered again after a paste. The clipboard is owned by a message-only window of the UI
// thread, which keeps pumping messages while other programs read what it wrote; writes
// and text reads from other threads are carried out there and wait for the answer.
#include <functional>
#include <memory>

#include "platform/desktop.hpp"

namespace charvex::windows_desktop {

using UiThreadRunner = std::function<void(std::function<void()>)>;

// On the UI thread. `run_on_ui_thread` posts work to its message loop (from any thread).
Result<std::unique_ptr<platform::Clipboard>> create_win32_clipboard(UiThreadRunner run_on_ui_thread);

}  // namespace charvex::windows_desktop
