// The pointer and monitor queries, on the virtual desktop that the runner made (its size
// comes in CHARVEX_TEST_SCREEN).
#include <gtest/gtest.h>

#include <climits>
#include <optional>

#include "platform/windows/win32.screen.hpp"
#include "win32_fixture.hpp"

namespace charvex::windows_desktop {
namespace {

// A row's point is in desktop coordinates, and on_screen says whether a monitor should be found
// there.
struct MonitorCase {
  const char* what;
  IntPoint point;
  bool on_screen;
};

// Right and bottom edges are exclusive: on a 1280x800 screen (1279, 799) is inside, while (1280,
// 0) and (0, 800) are not.
TEST(Win32Screen, FindsTheMonitorThatContainsAPointAndNoneOffIt) {
  int width = 0;
  int height = 0;
  ASSERT_TRUE(testing::test_screen_size(width, height))
      << "CHARVEX_TEST_SCREEN is unset: run the tests with tests/windows/run.py";
  // The expected bounds assume a single monitor with its origin at (0, 0) that fills the whole
  // desktop.
  const MonitorBounds screen{0, 0, width, height};
  const MonitorCase cases[] = {
      {"the top-left corner", {0, 0}, true},
      {"the middle", {width / 2, height / 2}, true},
      {"the bottom-right pixel", {width - 1, height - 1}, true},
      {"one past the right edge", {width, 0}, false},
      {"one past the bottom edge", {0, height}, false},
      {"left of the screen", {-1, 10}, false},
      {"the far corners of the coordinate space", {INT32_MIN, INT32_MAX}, false},
  };
  Win32Screen queries;
  for (const MonitorCase& c : cases) {
    auto found = queries.monitor_at(c.point);
    // Two layers are checked: the outer result says that the query worked, the inner optional
    // whether a monitor contains the point. A point off the screen is a success without a value,
    // not an error.
    ASSERT_TRUE(found) << c.what << ": " << found.error();
    EXPECT_EQ(*found, c.on_screen ? std::optional<MonitorBounds>(screen) : std::nullopt) << c.what;
  }
  auto primary = queries.primary_monitor();
  ASSERT_TRUE(primary) << primary.error();
  EXPECT_EQ(*primary, std::optional<MonitorBounds>(screen));
}

TEST(Win32Screen, ReadsThePointerWhereItWasPut) {
  int width = 0;
  int height = 0;
  ASSERT_TRUE(testing::test_screen_size(width, height));
  // On a 1280x800 screen these are (10, 20), (640, 266) and (1279, 799). The last is the furthest
  // pixel the pointer can reach, since the system confines it to the screen.
  const IntPoint places[] = {{10, 20}, {width / 2, height / 3}, {width - 1, height - 1}};
  Win32Screen queries;
  for (const IntPoint& place : places) {
    // The pointer is moved through the system itself, so the facility's answer is compared with a
    // position it had no part in setting.
    ASSERT_TRUE(SetCursorPos(place.x, place.y));
    auto pointer = queries.pointer_position();
    ASSERT_TRUE(pointer) << pointer.error();
    EXPECT_EQ(pointer->x, place.x);
    EXPECT_EQ(pointer->y, place.y);
  }
}

}  // namespace
}  // namespace charvex::windows_desktop
