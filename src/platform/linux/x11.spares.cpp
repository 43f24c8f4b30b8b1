#include "platform/linux/x11.spares.hpp"

#include <X11/Xlib.h>
// Xlib names its int return type Status with a macro, which hides charvex::Status.
#undef Status

#include <algorithm>
#include <mutex>
#include <semaphore>
#include <thread>
#include <utility>

namespace charvex::linux_desktop {
namespace {

// How long the end of the program waits for a synthesiser still typing.
constexpr auto restore_wait_limit = std::chrono::seconds(2);

// Taken by a holder, from take() to give_back(). A semaphore rather than a mutex: the end
// of the program may give up waiting for it.
std::binary_semaphore g_turn{1};

std::mutex g_spares_mutex;
std::vector<Spare> g_spares;  // guarded by g_spares_mutex; those not held right now

}  // namespace

SpareHold::~SpareHold() {
  if (m_held) g_turn.release();
}

std::vector<Spare> SpareHold::take() {
  if (m_held) return {};
  g_turn.acquire();
  m_held = true;
  std::lock_guard lock(g_spares_mutex);
  return std::exchange(g_spares, {});
}

void SpareHold::give_back(std::vector<Spare> spares) {
  if (!std::exchange(m_held, false)) return;
  {
    std::lock_guard lock(g_spares_mutex);
    g_spares = std::move(spares);
  }
  g_turn.release();
}

bool carries(Display* display, KeyCode keycode, KeySym keysym) {
  int per_keycode = 0;
  KeySym* symbols = XGetKeyboardMapping(display, keycode, 1, &per_keycode);
  if (symbols == nullptr) return false;
  const bool found = per_keycode > 0 && symbols[0] == keysym;
  XFree(symbols);
  return found;
}

void restore_spare_keycodes() {
  // A synthesiser that outlasts the wait keeps typing; its spares then stay as they are.
  if (!g_turn.try_acquire_for(restore_wait_limit)) return;
  std::vector<Spare> spares;
  {
    std::lock_guard lock(g_spares_mutex);
    spares = std::exchange(g_spares, {});
  }
  const bool remapped = std::any_of(spares.begin(), spares.end(), [](const Spare& spare) { return spare.remapped; });
  Display* display = remapped ? XOpenDisplay(nullptr) : nullptr;
  if (display != nullptr) {
    for (const Spare& spare : spares) {
      if (!spare.remapped) continue;
      std::this_thread::sleep_until(spare.last_sent + spare_rest);
      // A keycode that no longer carries our symbol got a map of its own meanwhile (a new
      // layout): that one stays.
      if (carries(display, spare.keycode, spare.keysym)) {
        KeySym none = NoSymbol;
        XChangeKeyboardMapping(display, spare.keycode, 1, &none, 1);
      }
    }
    XSync(display, False);
    XCloseDisplay(display);
  }
  g_turn.release();
}

}  // namespace charvex::linux_desktop
