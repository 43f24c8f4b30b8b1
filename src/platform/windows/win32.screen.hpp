#pragma once
// The pointer and the monitors, in physical pixels: the process is per-monitor DPI aware,
// so the system answers in device pixels of the virtual screen.
#include "platform/desktop.hpp"

namespace charvex::windows_desktop {

class Win32Screen final : public platform::Screen {
 public:
  Result<platform::PointerPosition> pointer_position() override;
  Result<std::optional<MonitorBounds>> monitor_at(IntPoint point) override;
  Result<std::optional<MonitorBounds>> primary_monitor() override;
};

}  // namespace charvex::windows_desktop
