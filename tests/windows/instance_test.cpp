// The named mutex that marks a running copy of the program.
#include <gtest/gtest.h>

#include <string>

#include "platform/windows/win32.instance.hpp"

namespace charvex::windows_desktop {
namespace {

// Checks that a named mutex is seen while any marker holds it. The process id in the name keeps
// test runs side by side apart. Two markers in one process suffice, since the second finds the
// mutex already there.
TEST(InstanceMarker, IsSeenByOthersWhileHeldAndGoneWhenTheLastHolderEnds) {
  const std::wstring name = L"Local\\charvex-instance-test-" + std::to_wstring(GetCurrentProcessId());
  EXPECT_FALSE(instance_running(name));
  {
    InstanceMarker first(name);
    EXPECT_TRUE(first.held());
    EXPECT_FALSE(first.another_was_running());
    EXPECT_TRUE(instance_running(name));
    {
      InstanceMarker second(name);
      EXPECT_TRUE(second.held());
      EXPECT_TRUE(second.another_was_running());
    }
    // The first marker still holds the mutex, so the second one's end must not remove it.
    EXPECT_TRUE(instance_running(name));
  }
  EXPECT_FALSE(instance_running(name));
}

TEST(InstanceMarker, IsNamedByTheApplicationIdentifierInTheSessionNamespace) {
  EXPECT_EQ(instance_mutex_name("dev.charvex.app"), L"Local\\dev.charvex.app");
}

}  // namespace
}  // namespace charvex::windows_desktop
