#pragma once
// The check behind desktop.hpp's thread rules. A facility records its UI thread when it is
// made (or when its loop moves to a thread of its own) and checks every call that must run
// there. Debug builds abort with a line naming the call, which shows the fault where it is
// made rather than as a rare crash inside GTK or Win32; release builds check nothing.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace charvex::platform {

class UiThreadCheck {
 public:
  UiThreadCheck() : m_id(std::this_thread::get_id()) {}

  // From now on the UI thread is the calling one.
  void adopt_calling_thread() { m_id.store(std::this_thread::get_id()); }

  bool on_ui_thread() const { return std::this_thread::get_id() == m_id.load(); }

  // `call` names the request in the line written before the abort, e.g. "Window::show".
  void check([[maybe_unused]] const char* call) const {
#ifndef NDEBUG
    if (!on_ui_thread()) {
      std::fprintf(stderr, "charvex: %s called off the UI thread\n", call);
      std::fflush(stderr);
      std::abort();
    }
#endif
  }

 private:
  std::atomic<std::thread::id> m_id;
};

}  // namespace charvex::platform
