#include "app/insertion.hpp"

#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "app/diagnostics.hpp"
#include "app/panel.hpp"
#include "app/paste_keys.hpp"

namespace charvex {

namespace {

// Keys sent while the hotkey is down go to its grab, not to the target, and keys sent while
// the user still holds Control or Alt arrive as shortcuts; both wait, for a bounded while.
void wait_until_keys_are_free(App& app) {
  const auto deadline = std::chrono::steady_clock::now() + HOTKEY_RELEASE_LIMIT;
  app.hotkey.wait_until_released(HOTKEY_RELEASE_LIMIT);
  auto synthesiser = app.desktop.create_synthesiser();
  while (synthesiser->modifier_keys_held() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(MODIFIER_POLL_INTERVAL);
  }
}

bool same_application(const platform::FocusTarget& one, const platform::FocusTarget& other) {
  return one.window == other.window || (one.process != 0 && one.process == other.process) ||
         (one.leader != 0 && one.leader == other.leader);
}

// Whether keys sent now reach the application they were picked for: the focus has left the
// panel and rests on a window of the target's application, or, when the target is gone, on
// any window. Keys sent before reach the panel's frame, nothing, or a wrong window.
bool focus_is_back(const platform::FocusState& state,
                   const std::optional<platform::FocusTarget>& target) {
  if (state.holder != platform::FocusHolder::window) return false;
  if (!target) return true;
  if (state.window && same_application(*state.window, *target)) return true;
  return !state.asked_exists;
}

// A pinned panel never takes the focus, but a click may still give it to the web view's
// windows, which the panel's own style does not cover: the focus goes back to the window
// the user works in (the one activated last, else the one the panel was opened over),
// once, and the keys wait until it is off the panel. Wherever else it is, the user put it
// there.
void hand_focus_back(platform::Desktop& desktop, const std::optional<platform::FocusTarget>& target) {
  std::optional<platform::FocusTarget> window = desktop.last_active_window();
  if (!window) window = target;
  if (window) (void)desktop.activate_window(*window);
}

// Waits until keys sent now reach the window they are meant for; the focus as it is then,
// or nothing when that did not happen in time.
std::optional<platform::FocusState> wait_for_focus(platform::Desktop& desktop,
                                                   const InsertionRequest& request) {
  const auto deadline = std::chrono::steady_clock::now() + FOCUS_RETURN_LIMIT;
  bool handed_back = false;
  for (;;) {
    if (request.pinned) {
      platform::FocusState state = desktop.focus_state(std::nullopt);
      if (state.holder != platform::FocusHolder::panel) return state;
      if (!std::exchange(handed_back, true)) hand_focus_back(desktop, request.target);
    } else {
      platform::FocusState state = desktop.focus_state(request.target);
      if (focus_is_back(state, request.target)) return state;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(FOCUS_POLL_INTERVAL);
  }
}

// Windows drops keys sent to a program that runs with higher rights than this one (UIPI),
// and may still count them all as sent: such a target gets nothing typed. Its program's
// name, or nothing when the keys can go or the system cannot tell.
std::optional<std::string> program_above_us(platform::Desktop& desktop,
                                            const platform::FocusState& state) {
  if (!state.window || state.window->process == 0) return std::nullopt;
  const platform::ProcessRights target = desktop.process_rights(state.window->process);
  if (!target.integrity) return std::nullopt;
  const platform::ProcessRights own = desktop.own_rights();
  if (!own.integrity || *target.integrity <= *own.integrity) return std::nullopt;
  return target.program.empty() ? std::string("the program in front") : target.program;
}

// Keys sent to a wrong window could do anything there, and keys to a program above ours
// vanish; the text goes where the user can take it from, as a copy would put it. Copies
// queued after this pick run after it, so the newer one stays on the clipboard.
void leave_on_clipboard(App& app, std::string_view text, const std::string& why,
                        std::string_view then) {
  if (Status copied = app.desktop.clipboard().write_text(text); !copied) {
    report_insert_failure(app, {std::string(text),
                                why + "; the clipboard did not take " + std::string(text) +
                                    " either: " + copied.error(),
                                ""});
    return;
  }
  report_insert_failure(app, {std::string(text), why, std::string(then)});
}

}  // namespace

void insert_text(const InsertionRequest& request) {
  platform::Desktop& desktop = request.app->desktop;
  if (!request.pinned) std::this_thread::sleep_for(FOCUS_DELAY);
  const std::optional<platform::FocusState> focus = wait_for_focus(desktop, request);
  const std::optional<std::string> above = focus ? program_above_us(desktop, *focus) : std::nullopt;
  if (!focus) {
    leave_on_clipboard(*request.app, request.text, "the focus did not come back",
                       "; " + request.text + " is on the clipboard");
  } else if (above) {
    leave_on_clipboard(*request.app, request.text, *above + " runs as administrator",
                       ": " + request.text + " is on the clipboard, press Ctrl+V");
  } else {
    wait_until_keys_are_free(*request.app);
    const Status inserted = request.mode == "paste" ? paste_text(desktop, request.text)
                                                    : type_text(desktop, request.text);
    if (!inserted) report_insert_failure(*request.app, {request.text, inserted.error(), ""});
  }
  if (!request.pinned && request.keep) show_panel_again(*request.app);
}

Status type_text(platform::Desktop& desktop, std::string_view text) {
  auto synthesiser = desktop.create_synthesiser();
  if (text.empty()) return {};
  return synthesiser->type_text(text);
}

namespace {

// Presses the paste keys; disposing the synthesiser releases any key left down by a
// failed step.
Status send_paste_keys(platform::KeyboardSynthesiser& keys, PasteKeys which) {
  using platform::KeyDirection;
  using platform::NamedKey;
  if (which == PasteKeys::shift_insert) {
    if (Status s = keys.named_key(NamedKey::shift, KeyDirection::press); !s) return s;
    if (Status s = keys.named_key(NamedKey::insert, KeyDirection::click); !s) return s;
    return keys.named_key(NamedKey::shift, KeyDirection::release);
  }
  const bool shift = which == PasteKeys::ctrl_shift_v;
  if (Status s = keys.named_key(NamedKey::control, KeyDirection::press); !s) return s;
  if (shift) {
    if (Status s = keys.named_key(NamedKey::shift, KeyDirection::press); !s) return s;
  }
  if (Status s = keys.character_key(U'v', KeyDirection::click); !s) return s;
  if (shift) {
    if (Status s = keys.named_key(NamedKey::shift, KeyDirection::release); !s) return s;
  }
  return keys.named_key(NamedKey::control, KeyDirection::release);
}

// Offers the previous contents again, unless someone has put something newer there since.
bool restore(platform::Clipboard& selection, const platform::ClipboardContents& previous) {
  if (previous.empty() || !selection.holds_written_text()) return false;
  (void)selection.write_all(previous);
  return true;
}

}  // namespace

Status paste_text(platform::Desktop& desktop, std::string_view text) {
  // A terminal takes Ctrl+V as a key for the program running in it; it has its own paste
  // key, and the X terminals paste the PRIMARY selection, so the text goes there too.
  const PasteKeys keys = paste_keys_for(desktop.focused_window_class());
  platform::Clipboard& clipboard = desktop.clipboard();
  platform::Clipboard* primary =
      keys == PasteKeys::shift_insert ? desktop.primary_selection() : nullptr;

  // Every format is kept (text, formatted text, pictures, file lists), within a bound.
  const platform::ClipboardContents previous = clipboard.read_all(CLIPBOARD_KEEP_LIMIT);
  const platform::ClipboardContents previous_primary =
      primary != nullptr ? primary->read_all(CLIPBOARD_KEEP_LIMIT) : platform::ClipboardContents{};
  // The text is there for this paste only: it stays out of the system's clipboard history.
  if (Status written = clipboard.write_paste_text(text); !written) return written;
  if (primary != nullptr) {
    if (Status written = primary->write_paste_text(text); !written) return written;
  }

  auto synthesiser = desktop.create_synthesiser();
  if (Status sent = send_paste_keys(*synthesiser, keys); !sent) return sent;

  // The target reads the selection a moment after the keys arrive; the text stays ours
  // until then, even when nothing is put back and the program is quitting.
  std::this_thread::sleep_for(PASTE_SETTLE_DELAY);
  (primary != nullptr ? *primary : clipboard).wait_until_taken(PASTE_TAKEN_LIMIT);
  // Whatever the user copied or selected meanwhile is newer than what we saved: it stays.
  bool restored = restore(clipboard, previous);
  if (primary != nullptr) restored = restore(*primary, previous_primary) || restored;
  if (restored) std::this_thread::sleep_for(RESTORE_DELAY);
  return {};
}

void start_insertion(InsertionRequest request) {
  InsertionQueue& queue = request.app->insertions;
  queue.push([request = std::move(request)] { insert_text(request); });
}

void copy_when_free(App& app, std::string text, std::function<void(Status)> done) {
  app.insertions.push([self = app.shared_from_this(), text = std::move(text), done = std::move(done)] {
    done(self->desktop.clipboard().write_text(text));
  });
}

void wait_for_insertions(App& app) { app.insertions.wait_until_idle(); }

void open_panel_when_free(App& app) {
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

bool cancel_waiting_opening(App& app) { return std::exchange(app.opening_pending, false); }

void quit_when_insertions_end(App& app, std::function<void()> quit,
                              std::chrono::milliseconds limit) {
  if (!app.insertions.busy()) {
    quit();
    return;
  }
  app.desktop.run_in_background([self = app.shared_from_this(), quit = std::move(quit), limit]() mutable {
    const std::size_t unfinished = self->insertions.wait_until_idle(limit);
    for (std::size_t i = 0; i < unfinished; ++i) {
      report_insert_failure("the program quit before the text was inserted");
    }
    self->desktop.run_on_ui_thread(std::move(quit));
  });
}

}  // namespace charvex
