#pragma once
// The running application's shared state. Each topic keeps its rules in a file of its own,
// as free functions over this state:
//   start_up.hpp   the handlers installed with the desktop, and set_up
//   commands.hpp   the commands the page calls
//   panel.hpp      showing, hiding and pinning the panel, and its window events
//   hotkey.hpp     the global hotkey: registration, presses, rebinding
//   tray.hpp       the tray icon, its clicks and menu, and quitting
//   insertion.hpp  typing or pasting a pick on the insertion worker
//   font_coverage.hpp  which code points the installed fonts can draw, for the page
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/insertion_queue.hpp"
#include "app/notifier.hpp"
#include "core/result.hpp"
#include "core/sheets.hpp"
#include "core/store.hpp"
#include "platform/desktop.hpp"

namespace charvex {

// The built sheets for the enabled ids, behind one lock. Whoever also needs the store's
// lock takes this one first.
struct SheetCache {
  std::mutex mutex;
  std::vector<Sheet> sheets;
  // `sheets` as JSON once written, else empty: the bulk of the boot answer (every sheet
  // with every name, about 350 KB), kept for the sheets it was written from.
  std::string json;
};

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

// How long "Quit" lets the insertions under way end: a whole paste into a target that
// never reads the clipboard, the longest there is, with room to spare.
inline constexpr std::chrono::milliseconds QUIT_WAIT_LIMIT{1500};

// Always made with std::make_shared: handlers and deferred work keep it alive through
// shared_from_this.
struct App : std::enable_shared_from_this<App> {
  // `store_files`: the file operations of the store; nothing for the system's own (tests
  // pass theirs to make saving fail).
  explicit App(platform::Desktop& d, std::shared_ptr<StoreFiles> files = nullptr)
      : desktop(d), store_files(std::move(files)) {}

  platform::Desktop& desktop;
  // Created once by set_up; commands run only after it.
  std::optional<Store> store;
  std::shared_ptr<StoreFiles> store_files;  // nothing: the system's own
  SheetCache sheets;
  // Pin mode.
  std::atomic<bool> pinned{false};
  InsertionQueue insertions;
  HotkeyHold hotkey;
  // What "Quit" waits for the insertions at most; tests that run under a slow sanitizer on a
  // busy machine give a running insertion longer.
  std::chrono::milliseconds quit_wait_limit = QUIT_WAIT_LIMIT;
  // Whether the system starts the program at sign-in ("Start at login" in the tray menu);
  // nothing where no one set it up (the menu then goes without the item).
  std::unique_ptr<platform::LoginStart> login_start;
  // An opening of the panel that waits for the insertions to end (UI thread only).
  bool opening_pending = false;
  // The window that had the focus when the panel last opened, where its picks go; nothing
  // when no window had it or the system cannot name it (UI thread).
  std::optional<platform::FocusTarget> focus_target;
  // Whether a tray shows the icon (UI thread). Taken as shown until the tray says not,
  // so that the page offers its own way to quit only where it is needed.
  bool tray_shown = true;
  bool told_no_tray = false;  // the standard-error line about it is written once
  // Which failures may be shown as notifications now: one of each kind a minute.
  NoticeLimit notices;
  // The last notification that could not be shown (Windows shows them from the tray icon,
  // which may not be there yet at sign-in), shown once the tray shows the icon (UI thread).
  std::optional<platform::Notification> unshown_notice;
  // The code points the installed fonts can draw, as the page's JSON, once built off the
  // UI thread; until then the "font_coverage" calls wait here (UI thread).
  std::optional<std::string> font_coverage_json;
  std::vector<std::function<void(platform::CommandReply)>> font_coverage_waiting;
};

// Any thread. Blocks until every change to the store so far is written; how the last write
// went (tools and tests). Success before set_up.
Status wait_for_saving(App& app);

}  // namespace charvex
