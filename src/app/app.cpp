/*
 * Lets other threads wait for the hotkey's release and callers wait for the store's writes.
 */
#include "app/app.hpp"

namespace charvex {

void HotkeyHold::set_held(bool held) {
  std::lock_guard lock(m_mutex);
  m_held = held;
  if (!held) m_released.notify_all();
}

void HotkeyHold::wait_until_released(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_mutex);
  // The predicate returns at once if nothing is held and ignores spurious wake-ups.
  m_released.wait_for(lock, limit, [this] { return !m_held; });
}

Status wait_for_saving(App& app) {
  if (!app.store) return {};
  return app.store->flush();
}

}  // namespace charvex
