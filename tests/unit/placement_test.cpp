/*
 * Checks the two steps that lead from a pointer position to a panel corner: pointer_coordinate
 * turns a floating-point coordinate into a 32-bit one, and place_panel puts the panel beside that
 * point and inside a monitor. Both are run over tables of inputs with expected results, and many
 * rows sit exactly on a limit or one step past it. The tests call each function separately and
 * share only the integer limits.
 */
#include "core/placement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace charvex {
namespace {

// The ends of the coordinate range, where a sum in 32 bits would overflow. A monitor at int_max -
// 1920 with a width of 1920 has its right edge exactly on int_max.
constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

// Left, top, width and height; the panel's far side may reach x = 1912 and y = 1072 at most.
constexpr MonitorBounds full_hd{0, 0, 1920, 1080};

// One call of place_panel. For example, pointer x 1280 and width 620 give 1280 + 12 + 620 = 1912,
// which just fits, while 1281 gives 1913 and flips to 1281 - 12 - 620 = 649.
struct PlacementCase {
  const char* what;
  std::int32_t x0, y0, w, h;
  // Without a monitor there is nothing to flip or clamp against: the corner is the pointer plus
  // 12, held at int_max when the sum would pass it.
  std::optional<MonitorBounds> monitor;
  IntPoint expected;
};

// Expected corners are worked out by hand from the rule: 12 px from the pointer, flipped
// when the far 8 px margin would be crossed, then kept 8 px inside the monitor.
const PlacementCase placement_cases[] = {
    {"opens right of and below the pointer", 100, 100, 620, 460, full_hd, {112, 112}},
    {"flips both ways near the bottom-right corner", 1800, 1000, 620, 460, full_hd,
     {1168, 528}},
    {"flips left only when the right margin would be crossed", 1300, 300, 620, 460, full_hd,
     {668, 312}},
    {"raises a panel flipped above the top edge to the margin", 100, 300, 620, 460,
     MonitorBounds{0, 0, 1280, 700}, {112, 8}},
    {"fits exactly against the right margin without flipping", 1280, 100, 620, 460, full_hd,
     {1292, 112}},
    {"flips one pixel past the right margin", 1281, 100, 620, 460, full_hd, {649, 112}},
    {"uses a monitor left of the primary one", -100, 500, 620, 460,
     MonitorBounds{-1920, 0, 1920, 1080}, {-732, 512}},
    {"keeps the margin at the left edge of a monitor at negative coordinates", -1915, 10, 620,
     460, MonitorBounds{-1920, 0, 1920, 1080}, {-1903, 22}},
    {"uses a monitor above the primary one", 50, -1070, 620, 460,
     MonitorBounds{0, -1080, 1920, 1080}, {62, -1058}},
    {"puts the corner at the top-left margin of a monitor smaller than the panel", 300, 200,
     620, 460, MonitorBounds{0, 0, 600, 400}, {8, 8}},
    {"keeps the corner on an offset monitor smaller than the panel", 1300, 700, 620, 460,
     MonitorBounds{1000, 500, 600, 400}, {1008, 508}},
    {"keeps the corner on a monitor only slightly narrower than the panel and margins", 100,
     100, 620, 460, MonitorBounds{0, 0, 630, 1080}, {8, 112}},
    {"places a zero-sized panel next to the pointer", 100, 100, 0, 0, full_hd, {112, 112}},
    {"opens next to the pointer without clamping when there is no monitor", 100, 100, 620, 460,
     std::nullopt, {112, 112}},
    {"does not clamp off-screen pointers when there is no monitor", -5000, 9000, 620, 460,
     std::nullopt, {-4988, 9012}},
    {"saturates instead of wrapping when there is no monitor", int_max, int_max - 5, 620, 460,
     std::nullopt, {int_max, int_max}},
    {"does not overflow with a monitor at the end of the coordinate range", int_max - 100, 100,
     620, 460, MonitorBounds{int_max - 1920, 0, 1920, 1080}, {int_max - 732, 112}},
    {"does not overflow with a huge panel", 100, 100, int_max, int_max, full_hd, {8, 8}},
    {"does not overflow with a monitor at the start of the coordinate range", int_min, int_min,
     620, 460, MonitorBounds{int_min, int_min, 1920, 1080}, {int_min + 12, int_min + 12}},
};

// The two axes are checked apart because they are decided apart: a panel can flip left and still
// open downwards, as at (1300, 300), which gives (668, 312).
TEST(PlacePanel, PlacesThePanelByTheRuleForEveryCase) {
  for (const auto& c : placement_cases) {
    const IntPoint got = place_panel(c.x0, c.y0, c.w, c.h, c.monitor);
    EXPECT_EQ(got.x, c.expected.x) << c.what;
    EXPECT_EQ(got.y, c.expected.y) << c.what;
  }
}

// One conversion from double. In C++ casting a double whose truncated value does not fit the
// integer type is undefined, so the range has to be tested before the cast.
struct CoordinateCase {
  const char* what;
  double input;
  std::int32_t expected;
};

// 2147483647.75 still truncates to a value that fits, while 3.0e9 has to be saturated.
// Not-a-number compares false with both limits, so a range test alone would not catch it.
const CoordinateCase coordinate_cases[] = {
    {"zero", 0.0, 0},
    {"truncates a positive fraction down", 12.9, 12},
    {"truncates a negative fraction up, toward zero", -12.9, -12},
    {"truncates a small negative fraction to zero", -0.5, 0},
    {"keeps the largest value", 2147483647.0, int_max},
    {"truncates just above the largest value to it", 2147483647.75, int_max},
    {"saturates above the range", 3.0e9, int_max},
    {"keeps the smallest value", -2147483648.0, int_min},
    {"truncates just below the smallest value to it", -2147483648.5, int_min},
    {"saturates below the range", -3.0e9, int_min},
    {"saturates a huge value", 1.0e300, int_max},
    {"saturates positive infinity", std::numeric_limits<double>::infinity(), int_max},
    {"saturates negative infinity", -std::numeric_limits<double>::infinity(), int_min},
    {"takes zero for not-a-number", std::numeric_limits<double>::quiet_NaN(), 0},
};

TEST(PointerCoordinate, TruncatesSaturatesAndMapsNotANumberToZero) {
  for (const auto& c : coordinate_cases) {
    EXPECT_EQ(pointer_coordinate(c.input), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace charvex
