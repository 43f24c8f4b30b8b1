#pragma once
// The spare keycodes, those the keyboard map leaves empty, that the XTest synthesisers
// remap for a while to type characters that no key carries. They belong to the process:
// one synthesiser at a time holds them, from reading the map to handing them back.
//
// A target looks a key's symbol up when it handles the key event, which on a busy machine
// can be long after the event was sent; if the keycode has lost its symbol by then, the
// character is lost. So spares that are handed back keep their symbols for a good while
// before their empty map is restored, and the next synthesiser adopts them as they are,
// without waiting for that restore.
#include <chrono>
#include <vector>

#include "platform/linux/keysyms.hpp"
#include "platform/linux/x11.keymap.hpp"

namespace charvex::linux_desktop {

using SpareClock = std::chrono::steady_clock;

// How long a spare rests after its last key before it may carry another symbol: a quiet
// xterm is done within 10 ms, one on a busy machine lagged by more than 50 ms. Also the
// rest before a restore when the program ends.
inline constexpr auto spare_rest = std::chrono::milliseconds(200);
// How long handed-back spares keep their symbols after their last key before their empty
// map is restored, unless a newer synthesiser adopts them first.
inline constexpr auto spare_linger = std::chrono::seconds(2);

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
  // that the last holder left mapped, still carrying their symbols (none when their
  // restore has begun, which this waits for).
  std::vector<Spare> take();
  // Gives the spares back, once this holder sends no more keys. Those remapped keep their
  // symbols for spare_linger after their last key, then get their empty map back on a
  // thread of their own, through `display`, unless the next holder adopts them first.
  // Closes `display` when done with it.
  void give_back(_XDisplay* display, std::vector<Spare> spares);

 private:
  bool m_held = false;
};

// Whether the keycode carries the keysym as its first symbol, read from the server.
bool carries(_XDisplay* display, KeyCode keycode, KeySym keysym);

// Blocks until the spares handed back have their empty map again, after the rest that
// their targets may need (at most spare_rest). Called before the program ends, so that
// no keycode stays remapped and no thread is left using Xlib.
void wait_for_key_restores();

}  // namespace charvex::linux_desktop
