// The restart limit of a dying helper process, driven by a clock of our own: crash times
// in seconds from an arbitrary start, and the decision worked out by hand for each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/restart_limit.hpp"

namespace charvex {
namespace {

using std::chrono::seconds;

TEST(RestartLimit, AllowsAFewRestartsPerWindowAndRecoversLater) {
  struct Case {
    const char* what;
    std::size_t most;
    seconds window;
    std::vector<long> crashes;  // seconds since the start
    std::string expected;       // per crash: R restarted, - not
  };
  const Case cases[] = {
      {"three quick crashes are restarted, the fourth is not", 3, seconds(60), {0, 1, 2, 3},
       "RRR-"},
      {"a crash hours after the limit was reached restarts again", 3, seconds(60),
       {0, 1, 2, 3, 3 * 3600}, "RRR-R"},
      {"the window slides: the first restart leaves it exactly one window later", 3,
       seconds(60), {0, 10, 20, 59, 60}, "RRR-R"},
      {"refused crashes do not count against later ones", 3, seconds(60),
       {0, 1, 2, 30, 50, 61}, "RRR--R"},
      {"crashes spread wider than the window never reach the limit", 3, seconds(60),
       {0, 30, 60, 90, 120, 150, 180}, "RRRRRRR"},
      {"a limit of one allows one restart per window", 1, seconds(10), {0, 5, 10, 11, 25},
       "R-R-R"},
      {"a limit of none never restarts", 0, seconds(60), {0, 3600}, "--"},
  };
  const RestartLimit::Clock::time_point start{};
  for (const Case& c : cases) {
    RestartLimit limit(c.most, c.window);
    std::string decided;
    for (long crash : c.crashes) decided += limit.allow(start + seconds(crash)) ? 'R' : '-';
    EXPECT_EQ(decided, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace charvex
