#pragma once
// Where the panel opens: next to the pointer, flipped and clamped near a monitor's edges.
#include <cstdint>
#include <optional>

namespace charvex {

inline constexpr std::int32_t POINTER_GAP = 12;
inline constexpr std::int32_t EDGE_MARGIN = 8;

struct IntPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const IntPoint&) const = default;
};

struct MonitorBounds {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const MonitorBounds&) const = default;
};

// The pointer coordinate as a 32-bit integer: truncated toward zero, saturated, 0 for NaN.
std::int32_t pointer_coordinate(double value);

// The panel's top-left corner for a pointer at (x0, y0) and a panel of w x h, on the given
// monitor (the one under the pointer, else the primary; nothing when there is neither).
IntPoint place_panel(std::int32_t x0, std::int32_t y0, std::int32_t w, std::int32_t h,
                     const std::optional<MonitorBounds>& monitor);

}  // namespace charvex
