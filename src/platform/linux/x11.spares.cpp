#include "platform/linux/x11.spares.hpp"

#include <X11/Xlib.h>
// Xlib names its int return type Status with a macro, which hides charvex::Status.
#undef Status

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <semaphore>
#include <system_error>
#include <thread>
#include <utility>

namespace charvex::linux_desktop {
namespace {

// Taken by a holder; given back by the restore of its spares, or handed on, with the
// spares, to the holder that adopts them. A semaphore rather than a mutex: it is given
// back on another thread than the one that took it.
std::binary_semaphore g_turn{1};

// Spares handed back and not yet restored.
struct Lingering {
  std::vector<Spare> spares;
  bool adopted = false;  // by the next holder: no restore
  bool hurry = false;    // the program ends: restored after the rest alone
};

std::mutex g_lingering_mutex;
std::condition_variable g_lingering_changed;
std::shared_ptr<Lingering> g_lingering;  // guarded by g_lingering_mutex

void hurry_restore() {
  std::lock_guard lock(g_lingering_mutex);
  if (g_lingering) g_lingering->hurry = true;
  g_lingering_changed.notify_all();
}

// The thread that restores the handed-back spares. It is joined, never detached: a restore
// still waiting when the program ends would otherwise be cut off, leaving a keycode mapped,
// or would call Xlib while the process tears down. Should the process end through exit()
// from elsewhere, the restore is hurried and waited for here.
struct Restorer {
  std::thread thread;
  ~Restorer() {
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
      return;
    }
    hurry_restore();
    thread.join();
  }
};
std::mutex g_restorer_mutex;
Restorer g_restorer;  // guarded by g_restorer_mutex

void restore_spares(Display* display, std::vector<Spare>& spares) {
  for (Spare& spare : spares) {
    if (!spare.remapped) continue;
    std::this_thread::sleep_until(spare.last_sent + spare_rest);
    // A keycode that no longer carries our symbol got a map of its own meanwhile (a new
    // layout): that one stays.
    if (carries(display, spare.keycode, spare.keysym)) {
      KeySym none = NoSymbol;
      XChangeKeyboardMapping(display, spare.keycode, 1, &none, 1);
    }
    spare.remapped = false;
  }
  XSync(display, False);
}

// Waits until the spares have lingered or been adopted; restores them unless adopted.
void restore_when_due(Display* display, const std::shared_ptr<Lingering>& lingering) {
  {
    std::unique_lock lock(g_lingering_mutex);
    SpareClock::time_point last{};
    for (const Spare& spare : lingering->spares) last = std::max(last, spare.last_sent);
    while (!lingering->adopted) {
      const auto due = last + (lingering->hurry ? spare_rest : spare_linger);
      if (SpareClock::now() >= due) break;
      g_lingering_changed.wait_until(lock, due);
    }
    if (lingering->adopted) {
      lock.unlock();
      XCloseDisplay(display);
      return;
    }
    // From here on, a new holder waits for the turn instead of adopting.
    if (g_lingering == lingering) g_lingering.reset();
  }
  restore_spares(display, lingering->spares);
  XCloseDisplay(display);
  g_turn.release();
}

}  // namespace

SpareHold::~SpareHold() {
  if (m_held) g_turn.release();
}

std::vector<Spare> SpareHold::take() {
  if (m_held) return {};
  {
    std::lock_guard lock(g_lingering_mutex);
    if (g_lingering) {
      // The turn passes with the spares.
      g_lingering->adopted = true;
      std::vector<Spare> spares = std::move(g_lingering->spares);
      g_lingering.reset();
      g_lingering_changed.notify_all();
      m_held = true;
      return spares;
    }
  }
  g_turn.acquire();
  m_held = true;
  return {};
}

void SpareHold::give_back(Display* display, std::vector<Spare> spares) {
  const bool remapped = std::ranges::any_of(spares, [](const Spare& spare) { return spare.remapped; });
  if (!m_held || !remapped) {
    XCloseDisplay(display);
    if (std::exchange(m_held, false)) g_turn.release();
    return;
  }
  m_held = false;
  auto lingering = std::make_shared<Lingering>();
  lingering->spares = std::move(spares);
  {
    std::lock_guard lock(g_lingering_mutex);
    g_lingering = lingering;
  }
  std::lock_guard lock(g_restorer_mutex);
  // This holder had the turn, so the previous restore has given it back or handed its
  // spares on: it is ending, and the join is at once.
  if (g_restorer.thread.joinable()) g_restorer.thread.join();
  try {
    g_restorer.thread = std::thread([display, lingering] { restore_when_due(display, lingering); });
  } catch (const std::system_error&) {
    // No thread to spare: the insertion waits out the rest instead.
    hurry_restore();
    restore_when_due(display, lingering);
  }
}

bool carries(Display* display, KeyCode keycode, KeySym keysym) {
  int per_keycode = 0;
  KeySym* symbols = XGetKeyboardMapping(display, keycode, 1, &per_keycode);
  if (symbols == nullptr) return false;
  const bool found = per_keycode > 0 && symbols[0] == keysym;
  XFree(symbols);
  return found;
}

void wait_for_key_restores() {
  hurry_restore();
  std::lock_guard lock(g_restorer_mutex);
  if (g_restorer.thread.joinable()) g_restorer.thread.join();
}

}  // namespace charvex::linux_desktop
