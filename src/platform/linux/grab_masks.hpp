#pragma once
// The modifier masks of the hotkey's key grab. X delivers a grabbed key only when the
// event's modifier state equals the grab's exactly, and the lock modifiers (Caps Lock,
// Num Lock, Scroll Lock) are part of that state: the combination is grabbed once for
// every state of the locks. Plain numbers, no Xlib, so that it is tested without an X
// server.
#include <vector>

#include "core/accelerator.hpp"

namespace charvex::linux_desktop {

// The core modifier bits of the X protocol (X11/X.h: ShiftMask ... Mod5Mask).
namespace x_mask {
inline constexpr unsigned shift = 1u << 0;
inline constexpr unsigned lock = 1u << 1;
inline constexpr unsigned control = 1u << 2;
inline constexpr unsigned mod1 = 1u << 3;  // Alt on every common map
inline constexpr unsigned mod4 = 1u << 6;  // Super on every common map
}  // namespace x_mask

// The X modifiers of a combination: Shift, Control, Alt as Mod1, Super as Mod4.
unsigned grab_modifiers(const KeyCombination& combination);

// Every combination of the given lock modifier bits, none included, each mask once. A lock
// whose key is not on the keyboard has the mask 0; two locks may share a bit.
std::vector<unsigned> lock_combinations(unsigned caps_lock, unsigned num_lock,
                                        unsigned scroll_lock);

// Whether a key event's modifier state is the grabbed combination, whatever the locks.
bool state_matches(unsigned event_state, unsigned grabbed, unsigned lock_bits);

}  // namespace charvex::linux_desktop
