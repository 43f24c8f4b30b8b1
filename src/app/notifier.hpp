#pragma once
// Failures the user must know about reach them twice: a line on standard error, always,
// and a desktop notification, at most one of each kind a minute, so that a failure that
// repeats (every pick into a window that never takes the focus, every save to a full disk)
// does not bury the desktop under notifications.
#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop.hpp"

namespace charvex {

enum class NoticeKind { hotkey, insertion, saving, view, tray };
inline constexpr std::size_t NOTICE_KINDS = 5;

// How often a notification of one kind is shown at most.
inline constexpr std::chrono::minutes NOTICE_INTERVAL{1};

// Which notifications may be shown now. Any thread.
class NoticeLimit {
 public:
  using Clock = std::chrono::steady_clock;

  // True, and the notification counted as shown, when none of its kind was shown within
  // the last NOTICE_INTERVAL.
  bool allow(NoticeKind kind);
  // Where the time comes from (the steady clock unless a test sets its own).
  void set_clock(std::function<Clock::time_point()> now);

 private:
  std::mutex m_mutex;
  std::function<Clock::time_point()> m_now = [] { return Clock::now(); };
  std::array<std::optional<Clock::time_point>, NOTICE_KINDS> m_last_shown;
};

// The notifications' texts: a title, and one sentence that says what to do.

// The hotkey could not be registered at start: `error` is the facility's text (another
// program holds it, no key of the layout carries it).
platform::Notification hotkey_notice(std::string_view hotkey, std::string_view error);
// A pick was not inserted. `reason` says why; `on_clipboard`: the text is on the clipboard
// instead. An empty text: the notice names no text.
platform::Notification insertion_notice(std::string_view text, std::string_view reason,
                                        bool on_clipboard);
// A change could not be written to the state file at `path`.
platform::Notification saving_notice(std::string_view path);
// The panel's page failed and could not be brought back.
platform::Notification view_notice();
// No tray shows the icon.
platform::Notification tray_notice(std::string_view hotkey);

}  // namespace charvex
