/*
 * Checks the modifier masks behind a global key combination, from grabbing it to recognising its
 * press. An X11 key grab matches the modifier state exactly, so a combination has to be grabbed
 * once for each state the locks can be in. The tests cover that list of lock states, the
 * translation of a written accelerator into core modifier bits, and the comparison of a press with
 * the grabbed mask.
 */
#include "platform/linux/grab_masks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace charvex::linux_desktop {
namespace {

// The core modifier bits of X11/X.h, written out: Shift 1, Lock 2, Control 4, Mod1 8,
// Mod2 16, Mod3 32, Mod4 64, Mod5 128.
constexpr unsigned shift = 1, lock = 2, control = 4, mod1 = 8, mod2 = 16, mod3 = 32, mod4 = 64;

struct LockCase {
  const char* what;
  unsigned caps, num, scroll;
  std::vector<unsigned> expected;  // in any order
};

// A lock given as 0 adds no states, and two locks sharing a bit count once: 2, 16 and 16 give 0,
// 2, 16 and 18.
const std::vector<LockCase> lock_cases = {
    {"three locks on bits of their own give eight masks", lock, mod2, mod3,
     {0, lock, mod2, lock | mod2, mod3, lock | mod3, mod2 | mod3, lock | mod2 | mod3}},
    {"no Num Lock key on the map", lock, 0, mod3, {0, lock, mod3, lock | mod3}},
    {"Num Lock and Scroll Lock on one bit", lock, mod2, mod2, {0, lock, mod2, lock | mod2}},
    {"Caps Lock alone", lock, 0, 0, {0, lock}},
    {"Num Lock on Mod5", lock, 128, 0, {0, lock, 128, lock | 128}},
};

// Sorting both sides ignores order but keeps duplicates, so a mask returned twice fails the
// comparison.
TEST(GrabMasks, GrabEveryStateOfTheLocksOnce) {
  for (const auto& c : lock_cases) {
    std::vector<unsigned> masks = lock_combinations(c.caps, c.num, c.scroll);
    std::vector<unsigned> expected = c.expected;
    std::ranges::sort(masks);
    std::ranges::sort(expected);
    EXPECT_EQ(masks, expected) << c.what;
  }
}

struct ModifierCase {
  std::string accelerator;
  unsigned expected;
};

const std::vector<ModifierCase> modifier_cases = {
    {"Ctrl+Alt+U", control | mod1},
    {"Shift+F1", shift},
    {"Super+Space", mod4},
    {"Ctrl+Alt+Shift+Super+K", shift | control | mod1 | mod4},
    {"F5", 0},
};

TEST(GrabMasks, TranslateTheModifiersOfACombination) {
  for (const auto& c : modifier_cases) {
    auto combination = read_accelerator(c.accelerator);
    // Stops before an accelerator that could not be read is dereferenced.
    ASSERT_TRUE(combination) << c.accelerator;
    EXPECT_EQ(grab_modifiers(*combination), c.expected) << c.accelerator;
  }
}

struct MatchCase {
  const char* what;
  unsigned state;
  bool expected;
};

// Control and Mod1 make 12. Lock bits, button bits and layout group bits are ignored, so 12 | 8192
// matches, but 12 | 32 does not, because Mod3 is not among the locks passed in.
TEST(GrabMasks, MatchAPressWhateverTheLocks) {
  const unsigned grabbed = control | mod1;
  const unsigned locks = lock | mod2;
  const std::vector<MatchCase> cases = {
      {"the combination itself", control | mod1, true},
      {"with Caps Lock on", control | mod1 | lock, true},
      {"with Caps Lock and Num Lock on", control | mod1 | lock | mod2, true},
      {"with the second layout group active", control | mod1 | (1u << 13), true},
      {"with a mouse button held", control | mod1 | (1u << 8), true},
      {"with Shift held too", control | mod1 | shift, false},
      {"with Super held too", control | mod1 | mod4, false},
      {"Control alone", control, false},
      {"Scroll Lock's bit is not a lock here", control | mod1 | mod3, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(state_matches(c.state, grabbed, locks), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace charvex::linux_desktop
