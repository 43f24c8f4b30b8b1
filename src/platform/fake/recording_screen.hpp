/*
 * Answers pointer and monitor queries from public fields, without adding to the desktop's log. The
 * queries check for the UI thread, then read under m_mutex, so code that changes the fields from
 * another thread has to hold it too. Finding no monitor is a successful, empty result, while a
 * missing pointer is an error.
 */
#pragma once
// The fake desktop's pointer and monitors, as a scenario sets them.
#include <mutex>
#include <optional>
#include <vector>

#include "platform/fake/recording_desktop.hpp"

namespace charvex::platform {

class RecordingScreen final : public Screen {
 public:
  explicit RecordingScreen(RecordingDesktop& desktop) : m_desktop(desktop) {}

  Result<PointerPosition> pointer_position() override {
    m_desktop.check_ui_thread("Screen::pointer_position");
    std::lock_guard lock(m_mutex);
    if (!pointer) return Error{"pointer position unavailable"};
    return *pointer;
  }
  Result<std::optional<MonitorBounds>> monitor_at(IntPoint point) override {
    m_desktop.check_ui_thread("Screen::monitor_at");
    std::lock_guard lock(m_mutex);
    for (const auto& m : monitors) {
      // The right and bottom edges are outside: on a 1920 wide monitor at 0, x 1919 matches and
      // 1920 does not. The sums are 64-bit so that a far offset cannot overflow.
      const auto right = static_cast<std::int64_t>(m.left) + m.width;
      const auto bottom = static_cast<std::int64_t>(m.top) + m.height;
      if (point.x >= m.left && point.x < right && point.y >= m.top && point.y < bottom) {
        return std::optional<MonitorBounds>(m);
      }
    }
    return std::optional<MonitorBounds>();
  }
  Result<std::optional<MonitorBounds>> primary_monitor() override {
    m_desktop.check_ui_thread("Screen::primary_monitor");
    std::lock_guard lock(m_mutex);
    if (!primary || *primary >= monitors.size()) return std::optional<MonitorBounds>();
    return std::optional<MonitorBounds>(monitors[*primary]);
  }

  RecordingDesktop& m_desktop;
  std::mutex m_mutex;
  std::optional<PointerPosition> pointer = PointerPosition{100, 100};
  std::vector<MonitorBounds> monitors{{0, 0, 1920, 1080}};
  // An index into monitors; empty or past the end means there is no primary.
  std::optional<std::size_t> primary = 0;
};

}  // namespace charvex::platform
