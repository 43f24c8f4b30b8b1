#include "placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace charvex {
namespace {

using Limits = std::numeric_limits<std::int32_t>;

// The rule is stated in 32-bit terms, but a pointer or monitor near the edge of that range
// would overflow in x + w or R - w. Every step runs in 64 bits and only the result is
// brought back, saturated, so no input can wrap the panel to the other end of the screen.
std::int32_t saturate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, Limits::min(), Limits::max()));
}

// One axis: next to the pointer, on the other side when the far margin would be crossed,
// then kept inside [low, high]. When the monitor is smaller than the panel plus both margins,
// high falls below low; the lower bound then wins, so the panel's top-left corner stays on
// the monitor under the pointer (the part that does not fit runs off the far edge, where the
// panel's content starts with its search box and tabs still visible).
std::int64_t place_axis(std::int64_t pointer, std::int64_t size, std::int64_t start,
                        std::int64_t length) {
  const std::int64_t end = start + length;
  std::int64_t position = pointer + POINTER_GAP;
  if (position + size > end - EDGE_MARGIN) position = pointer - size - POINTER_GAP;
  const std::int64_t low = start + EDGE_MARGIN;
  const std::int64_t high = end - size - EDGE_MARGIN;
  return std::max(low, std::min(position, high));
}

}  // namespace

std::int32_t pointer_coordinate(double value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(Limits::min())) return Limits::min();
  if (value >= static_cast<double>(Limits::max())) return Limits::max();
  return static_cast<std::int32_t>(std::trunc(value));
}

IntPoint place_panel(std::int32_t x0, std::int32_t y0, std::int32_t w, std::int32_t h,
                     const std::optional<MonitorBounds>& monitor) {
  if (!monitor) {
    return {saturate(std::int64_t{x0} + POINTER_GAP), saturate(std::int64_t{y0} + POINTER_GAP)};
  }
  return {saturate(place_axis(x0, w, monitor->left, monitor->width)),
          saturate(place_axis(y0, h, monitor->top, monitor->height))};
}

}  // namespace charvex
