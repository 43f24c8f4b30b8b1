#include "app/insertion.hpp"

#include <thread>
#include <utility>

#include "app/diagnostics.hpp"
#include "app/panel_control.hpp"

namespace charvex {

void HotkeyHold::set_held(bool held) {
  std::lock_guard lock(m_mutex);
  m_held = held;
  if (!held) m_released.notify_all();
}

void HotkeyHold::wait_until_released(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_mutex);
  m_released.wait_for(lock, limit, [this] { return !m_held; });
}

namespace {

// Keys sent while the hotkey is down go to its grab, not to the target, and keys sent while
// the user still holds Control or Alt arrive as shortcuts; both wait, for a bounded while.
void wait_until_keys_are_free(AppState& app) {
  const auto deadline = std::chrono::steady_clock::now() + HOTKEY_RELEASE_LIMIT;
  app.hotkey.wait_until_released(HOTKEY_RELEASE_LIMIT);
  auto synthesiser = app.desktop.create_synthesiser();
  while (synthesiser->modifier_keys_held() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(MODIFIER_POLL_INTERVAL);
  }
}

}  // namespace

void insert_text(const InsertionRequest& request) {
  platform::Desktop& desktop = request.app->desktop;
  if (!request.pinned) std::this_thread::sleep_for(FOCUS_DELAY);
  wait_until_keys_are_free(*request.app);

  const Status inserted = request.mode == "paste" ? paste_text(desktop, request.text)
                                                  : type_text(desktop, request.text);
  if (!inserted) report_error_line("insert failed: " + inserted.error());

  if (!request.pinned && request.keep) show_panel_again(request.app);
}

Status type_text(platform::Desktop& desktop, std::string_view text) {
  auto synthesiser = desktop.create_synthesiser();
  if (text.empty()) return {};
  return synthesiser->type_text(text);
}

Status paste_text(platform::Desktop& desktop, std::string_view text) {
  auto& clipboard = desktop.clipboard();
  // Only text is kept; pictures and other formats are gone once the new text is written.
  const std::optional<std::string> previous = clipboard.read_text();
  if (Status written = clipboard.write_text(text); !written) return written;

  // Disposing the synthesiser releases Control if a later step fails.
  auto synthesiser = desktop.create_synthesiser();
  if (Status s = synthesiser->control_key(platform::KeyDirection::press); !s) return s;
  if (Status s = synthesiser->character_key(U'v', platform::KeyDirection::click); !s) return s;
  if (Status s = synthesiser->control_key(platform::KeyDirection::release); !s) return s;

  // The target reads the clipboard a moment after the keys arrive; the text stays ours until
  // then, even when nothing is put back and the program is quitting.
  std::this_thread::sleep_for(PASTE_SETTLE_DELAY);
  clipboard.wait_until_taken(PASTE_TAKEN_LIMIT);
  if (previous) {
    // Whatever the user copied meanwhile is newer than the text we saved: it stays.
    if (clipboard.holds_written_text()) (void)clipboard.write_text(*previous);
    std::this_thread::sleep_for(RESTORE_DELAY);
  }
  return {};
}

void start_insertion(InsertionRequest request) {
  InsertionQueue& queue = request.app->insertions;
  queue.push([request = std::move(request)] { insert_text(request); });
}

void copy_when_free(AppState& app, std::string text, std::function<void(Status)> done) {
  app.insertions.push([self = app.shared_from_this(), text = std::move(text), done = std::move(done)] {
    done(self->desktop.clipboard().write_text(text));
  });
}

void open_panel_when_free(AppState& app) {
  if (!app.insertions.busy()) {
    app.opening_pending = false;
    show_panel(app);
    return;
  }
  if (std::exchange(app.opening_pending, true)) return;  // already waiting
  app.insertions.when_idle([self = app.shared_from_this()] {
    self->desktop.run_on_ui_thread([self] {
      if (!std::exchange(self->opening_pending, false)) return;  // cancelled meanwhile
      // A pick may have queued another insertion since; it is waited for as well.
      open_panel_when_free(*self);
    });
  });
}

bool cancel_waiting_opening(AppState& app) { return std::exchange(app.opening_pending, false); }

void quit_when_insertions_end(AppState& app, std::function<void()> quit,
                              std::chrono::milliseconds limit) {
  if (!app.insertions.busy()) {
    quit();
    return;
  }
  app.desktop.run_in_background([self = app.shared_from_this(), quit = std::move(quit), limit]() mutable {
    const std::size_t unfinished = self->insertions.wait_until_idle(limit);
    for (std::size_t i = 0; i < unfinished; ++i) {
      report_error_line("insert failed: the program quit before the text was inserted");
    }
    self->desktop.run_on_ui_thread(std::move(quit));
  });
}

}  // namespace charvex
