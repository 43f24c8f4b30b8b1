#pragma once
// The application's shared state, reached through every copy of `App`.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/insertion_queue.hpp"
#include "core/sheets.hpp"
#include "core/store.hpp"
#include "platform/desktop.hpp"

namespace charvex {

// The built sheets for the enabled ids, behind one lock. Whoever also needs the store's
// lock takes this one first.
struct SheetCache {
  std::mutex mutex;
  std::vector<Sheet> sheets;
};

// Pin mode: one atomic boolean.
using Pinned = std::atomic<bool>;

// Whether the hotkey is held down. While it is, its key grab takes every key event, the
// synthesised ones too, so an insertion waits for the release before it sends keys.
class HotkeyHold {
 public:
  // UI thread (the hotkey handler).
  void set_held(bool held);
  // Any thread: returns once the hotkey is up, or after `limit`.
  void wait_until_released(std::chrono::milliseconds limit);

 private:
  std::mutex m_mutex;
  std::condition_variable m_released;
  bool m_held = false;
};

// Always made with std::make_shared: deferred work keeps it alive with shared_from_this.
struct AppState : std::enable_shared_from_this<AppState> {
  explicit AppState(platform::Desktop& d) : desktop(d) {}

  platform::Desktop& desktop;
  // Created once by set_up; commands run only after it.
  std::optional<Store> store;
  std::shared_ptr<StoreFiles> store_files;  // nothing: the system's own
  SheetCache sheets;
  Pinned pinned{false};
  InsertionQueue insertions;
  HotkeyHold hotkey;
  // An opening of the panel that waits for the insertions to end (UI thread only).
  bool opening_pending = false;
  // Whether a tray shows the icon (UI thread). Taken as shown until the tray says not,
  // so that the page offers its own way to quit only where it is needed.
  bool tray_shown = true;
  bool told_no_tray = false;  // the standard-error line about it is written once
  // The code points the installed fonts can draw, as the page's JSON, once built off the
  // UI thread; until then the "font_coverage" calls wait here (UI thread).
  std::optional<std::string> font_coverage_json;
  std::vector<std::function<void(platform::CommandReply)>> font_coverage_waiting;
};

}  // namespace charvex
