#pragma once
// The pointer and the monitors through GDK, in physical pixels: GDK on X11 works in
// logical pixels (physical divided by the window scale, GDK_SCALE), so every value is
// multiplied back by that scale.
#include <gdk/gdk.h>

#include "platform/desktop.hpp"
#include "platform/ui_thread_check.hpp"

namespace charvex::linux_desktop {

class GdkScreenQueries final : public platform::Screen {
 public:
  explicit GdkScreenQueries(GdkDisplay* display) : m_display(display) {}

  Result<platform::PointerPosition> pointer_position() override;
  Result<std::optional<MonitorBounds>> monitor_at(IntPoint point) override;
  // The monitor that RandR flags as primary; when none is flagged (Xvfb, many plain X
  // set-ups) the monitor containing (0, 0), else the first monitor.
  Result<std::optional<MonitorBounds>> primary_monitor() override;

 private:
  int scale() const;
  MonitorBounds bounds_of(GdkMonitor* monitor) const;

  platform::UiThreadCheck m_ui_thread;  // the thread that made the queries
  GdkDisplay* m_display;
};

}  // namespace charvex::linux_desktop
