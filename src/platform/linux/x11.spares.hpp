#pragma once
// The spare keycodes, those the keyboard map leaves empty, that the XTest synthesisers
// remap to type characters that no key carries. They belong to the process: one
// synthesiser at a time holds them, from reading the map to handing them back.
//
// A target looks a key's symbol up when it handles the key event, which on a busy machine
// (or for a target that was stopped) can be many seconds after the event was sent; if the
// keycode carries another symbol by then, the character is lost or changed. So a spare
// keeps its symbol until another character needs it, the least recently used spare first,
// or until the program ends, which gives every spare its empty map back.
#include <chrono>
#include <vector>

#include "platform/linux/keysyms.hpp"
#include "platform/linux/x11.keymap.hpp"

namespace charvex::linux_desktop {

using SpareClock = std::chrono::steady_clock;

// How long a spare rests after its last key before it may carry another symbol: a quiet
// xterm is done within 10 ms, one on a busy machine lagged by more than 50 ms. Also the
// rest before the restore when the program ends.
inline constexpr auto spare_rest = std::chrono::milliseconds(200);

struct Spare {
  KeyCode keycode = 0;
  bool remapped = false;
  KeySym keysym = 0;  // what it carries while remapped
  SpareClock::time_point last_sent{};
};

// A synthesiser's hold on the spares.
class SpareHold {
 public:
  SpareHold() = default;
  ~SpareHold();
  SpareHold(const SpareHold&) = delete;
  SpareHold& operator=(const SpareHold&) = delete;

  // Waits until no other synthesiser holds the spares, then holds them. Returns the spares
  // as the last holder left them, the remapped ones still carrying their symbols.
  std::vector<Spare> take();
  // Gives the spares back, as they are, once this holder sends no more keys.
  void give_back(std::vector<Spare> spares);

 private:
  bool m_held = false;
};

// Whether the keycode carries the keysym as its first symbol, read from the server.
bool carries(_XDisplay* display, KeyCode keycode, KeySym keysym);

// Called before the program ends: waits for the synthesiser that holds the spares (at most
// a bounded while), then gives every remapped spare that still carries our symbol its empty
// map back, after the rest its target may need, so that the keyboard map is left as it was
// found.
void restore_spare_keycodes();

}  // namespace charvex::linux_desktop
