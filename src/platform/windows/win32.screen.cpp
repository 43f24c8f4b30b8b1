/*
 * Answers where the pointer is and what rectangle a monitor covers. Both monitor queries go
 * through one helper, which keeps two outcomes apart: no monitor is an empty optional, a failed
 * system call is an error.
 */
#include "platform/windows/win32.screen.hpp"

#include "platform/windows/win32.errors.hpp"

namespace charvex::windows_desktop {
namespace {

// The monitor's whole rectangle, taskbar included.
Result<std::optional<MonitorBounds>> bounds_of(HMONITOR monitor) {
  if (monitor == nullptr) return std::optional<MonitorBounds>{};
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return win32_error("GetMonitorInfoW");
  const RECT& r = info.rcMonitor;
  // RECT's right and bottom edges are exclusive, so the differences are the full size: left -1920
  // and right 0 give a width of 1920.
  return std::optional<MonitorBounds>{MonitorBounds{r.left, r.top, r.right - r.left, r.bottom - r.top}};
}

}  // namespace

Result<platform::PointerPosition> Win32Screen::pointer_position() {
  POINT point{};
  if (!GetCursorPos(&point)) return win32_error("GetCursorPos");
  return platform::PointerPosition{static_cast<double>(point.x), static_cast<double>(point.y)};
}

Result<std::optional<MonitorBounds>> Win32Screen::monitor_at(IntPoint point) {
  return bounds_of(MonitorFromPoint(POINT{point.x, point.y}, MONITOR_DEFAULTTONULL));
}

Result<std::optional<MonitorBounds>> Win32Screen::primary_monitor() {
  // The primary monitor is the one whose top-left corner is the origin.
  return bounds_of(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

}  // namespace charvex::windows_desktop
