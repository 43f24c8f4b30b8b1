#include "platform/linux/grab_masks.hpp"

#include <algorithm>
#include <array>

namespace charvex::linux_desktop {

unsigned grab_modifiers(const KeyCombination& combination) {
  unsigned mask = 0;
  if (combination.has(Modifier::shift)) mask |= x_mask::shift;
  if (combination.has(Modifier::control)) mask |= x_mask::control;
  if (combination.has(Modifier::alt)) mask |= x_mask::mod1;
  if (combination.has(Modifier::super)) mask |= x_mask::mod4;
  return mask;
}

std::vector<unsigned> lock_combinations(unsigned caps_lock, unsigned num_lock,
                                        unsigned scroll_lock) {
  const std::array<unsigned, 3> locks{caps_lock, num_lock, scroll_lock};
  std::vector<unsigned> masks;
  for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
    unsigned mask = 0;
    for (unsigned i = 0; i < locks.size(); ++i) {
      if ((subset & (1u << i)) != 0) mask |= locks[i];
    }
    if (std::ranges::find(masks, mask) == masks.end()) masks.push_back(mask);
  }
  return masks;
}

bool state_matches(unsigned event_state, unsigned grabbed, unsigned lock_bits) {
  // Only the eight core modifier bits: the higher ones carry the pointer buttons and the
  // keyboard group, which have no say in a key combination.
  constexpr unsigned core_modifiers = 0xff;
  return (event_state & core_modifiers & ~lock_bits) == grabbed;
}

}  // namespace charvex::linux_desktop
