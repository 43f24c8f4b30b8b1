/*
 * Answers where the pointer is and which monitor holds a point, asking GDK afresh on each call.
 * The three public queries first check the calling thread, then convert with the one factor from
 * scale(), so pointer and monitor values share a coordinate space and can be compared.
 */
#include "platform/linux/gdk.screen.hpp"

namespace charvex::linux_desktop {

int GdkScreenQueries::scale() const {
  GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(m_display));
  const int factor = root != nullptr ? gdk_window_get_scale_factor(root) : 1;
  // A factor of 0 would collapse every coordinate to 0, so anything below 1 becomes 1.
  return factor > 0 ? factor : 1;
}

MonitorBounds GdkScreenQueries::bounds_of(GdkMonitor* monitor) const {
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const int factor = scale();
  return {area.x * factor, area.y * factor, area.width * factor, area.height * factor};
}

Result<platform::PointerPosition> GdkScreenQueries::pointer_position() {
  m_ui_thread.check("Screen::pointer_position");
  GdkSeat* seat = gdk_display_get_default_seat(m_display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return Error{"the display has no pointer"};
  double x = 0;
  double y = 0;
  // Read as doubles so that a fraction survives the scaling: 100.5 at factor 2 gives 201.
  gdk_device_get_position_double(pointer, nullptr, &x, &y);
  const int factor = scale();
  return platform::PointerPosition{x * factor, y * factor};
}

Result<std::optional<MonitorBounds>> GdkScreenQueries::monitor_at(IntPoint point) {
  m_ui_thread.check("Screen::monitor_at");
  // gdk_display_get_monitor_at_point answers the nearest monitor for a point outside all
  // of them, so the containment test is done here.
  const int count = gdk_display_get_n_monitors(m_display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(m_display, i);
    if (monitor == nullptr) continue;
    const MonitorBounds b = bounds_of(monitor);
    // Half-open, so adjoining monitors never both claim an edge: from 0 with length 1920, 1919 is
    // inside and 1920 is not. The 64-bit sum cannot overflow for int-sized bounds.
    const auto inside = [](std::int64_t v, std::int64_t start, std::int64_t length) {
      return v >= start && v < start + length;
    };
    if (inside(point.x, b.left, b.width) && inside(point.y, b.top, b.height)) return {b};
  }
  // No match is a success holding nothing, not an error.
  return std::optional<MonitorBounds>{};
}

Result<std::optional<MonitorBounds>> GdkScreenQueries::primary_monitor() {
  m_ui_thread.check("Screen::primary_monitor");
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(m_display))
    return std::optional<MonitorBounds>{bounds_of(primary)};
  auto at_origin = monitor_at({0, 0});
  // An error and an empty answer both fall through to the first monitor.
  if (at_origin && at_origin->has_value()) return at_origin;
  if (GdkMonitor* first = gdk_display_get_monitor(m_display, 0))
    return std::optional<MonitorBounds>{bounds_of(first)};
  return std::optional<MonitorBounds>{};
}

}  // namespace charvex::linux_desktop
