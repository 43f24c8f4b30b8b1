#pragma once
// How often a helper process that died is started again: at most a number of restarts in
// any window of time. A process that cannot run at all is then not restarted in a loop,
// while one that dies hours after its last restart still comes back.
#include <chrono>
#include <cstddef>
#include <deque>

namespace charvex {

class RestartLimit {
 public:
  using Clock = std::chrono::steady_clock;

  // At most `most` restarts within any span of `window`.
  RestartLimit(std::size_t most, Clock::duration window);

  // Asks for a restart at `now` (times never go backwards). True, and the restart counted,
  // when fewer than `most` restarts were allowed within the window that ends at `now`.
  bool allow(Clock::time_point now);

 private:
  std::size_t m_most;
  Clock::duration m_window;
  std::deque<Clock::time_point> m_allowed;  // the restarts still inside the window
};

// The panel's web view, on every platform: a page or browser process that dies is brought
// back at most three times a minute.
inline RestartLimit web_view_restart_limit() { return RestartLimit(3, std::chrono::minutes(1)); }

}  // namespace charvex
