#pragma once
// Helpers of the Windows facility tests: a message pump for the test's own thread (which is
// the UI thread of the facilities it creates) and a window with a text field that takes
// the focus, as the target of synthesised input.
#include <chrono>
#include <functional>
#include <future>
#include <string>

#include "platform/windows/win32.include.hpp"

namespace charvex::windows_desktop::testing {

// Dispatches this thread's messages until `done` returns true or `limit` has passed;
// returns the last answer of `done`.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::milliseconds(3000));
// Dispatches this thread's messages for a while.
void pump_for(std::chrono::milliseconds duration);

// Runs `work` on another thread while this one pumps messages (a facility that carries
// the request to its UI thread waits for this one), and returns its answer.
template <class Work>
auto from_another_thread(Work work) {
  auto answer = std::async(std::launch::async, std::move(work));
  pump_until([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
             std::chrono::milliseconds(10000));
  return answer.get();
}

// A top-level window with an EDIT inside, in front with the focus while it lives.
class TextTarget {
 public:
  TextTarget();
  ~TextTarget();
  TextTarget(const TextTarget&) = delete;
  TextTarget& operator=(const TextTarget&) = delete;

  // Brings the window to the front and the focus into the text field; false if the
  // system would not.
  bool focus();
  void clear();
  std::wstring text() const;
  HWND window() const { return m_window; }

 private:
  HWND m_window = nullptr;
  HWND m_edit = nullptr;
};

// The size of the screen the tests run on, from CHARVEX_TEST_SCREEN ("1280x800"), which
// the runner sets to the virtual desktop it made; nothing when unset.
bool test_screen_size(int& width, int& height);

}  // namespace charvex::windows_desktop::testing
