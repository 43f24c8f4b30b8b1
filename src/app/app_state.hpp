#pragma once
// The application's shared state, reached through every copy of `App`.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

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

// Counts the insertion threads still running, so tools and tests can wait for them.
class InsertionTracker {
 public:
  void started();
  void ended();
  void wait_until_none();

 private:
  std::mutex m_mutex;
  std::condition_variable m_none;
  int m_running = 0;
};

struct AppState {
  explicit AppState(platform::Desktop& d) : desktop(d) {}

  platform::Desktop& desktop;
  // Created once by set_up; commands run only after it.
  std::optional<Store> store;
  std::shared_ptr<StoreFiles> store_files;  // nothing: the system's own
  SheetCache sheets;
  Pinned pinned{false};
  InsertionTracker insertions;
};

}  // namespace charvex
