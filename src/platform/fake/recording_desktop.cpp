/*
 * Answers desktop requests from state that a scenario sets, and notes many of them as log lines. A
 * typical request records its line, looks up an injected failure with failure_of(), and then
 * changes or returns state. m_mutex guards the log, the hooks, the work queue and the scenario's
 * values, while the screen, hotkeys, tray and clipboards have mutexes of their own. The mutexes
 * are not recursive, so record() and failure_of() must be called without m_mutex held. Work for
 * the UI thread goes through m_ui_queue, drained either by run_pending() on the caller's thread or
 * by the loop of start_ui_thread(), with m_changed waking whoever waits.
 */
#include "platform/fake/recording_desktop.hpp"

#include <chrono>
#include <cstdio>

#include "platform/fake/recording_clipboard.hpp"
#include "platform/fake/recording_hotkeys.hpp"
#include "platform/fake/recording_screen.hpp"
#include "platform/fake/recording_synthesiser.hpp"
#include "platform/fake/recording_tray.hpp"

namespace charvex::platform {

// Keeps the recording facilities behind a pointer, so the header needs just a forward declaration.
// The plain values after the facilities are guarded by the desktop's m_mutex.
struct RecordingDesktop::Facilities {
  // Runs while the desktop itself is still being built: m_facilities is declared before m_mutex
  // and m_log. A facility's constructor may therefore keep the reference but must not record
  // anything through it.
  explicit Facilities(RecordingDesktop& desktop)
      : screen(desktop), hotkeys(desktop), tray(desktop), clipboard(desktop, "clipboard"), primary(desktop, "primary") {}
  RecordingScreen screen;
  RecordingHotkeys hotkeys;
  RecordingTray tray;
  RecordingClipboard clipboard;
  RecordingClipboard primary;
  std::optional<WindowClass> focused_class;
  // Error text by request name, such as "activate" or "clipboard_write". Looking an entry up does
  // not use it up, so the request goes on failing.
  std::map<std::string, std::string> failures;
  std::optional<std::filesystem::path> config_folder;
  // Takes precedence over config_folder when both are set.
  std::optional<std::string> config_folder_error;
  std::optional<int> quit_status;
  RecordingDesktop::FontCoverageSource font_coverage;
};

// ---------------------------------------------------------------- desktop

RecordingDesktop::RecordingDesktop() : m_facilities(std::make_unique<Facilities>(*this)) {}

RecordingDesktop::~RecordingDesktop() {
  stop_ui_thread();
  // Background work may still refer to this desktop; wait for it to end.
  std::unique_lock lock(m_mutex);
  // The wait releases m_mutex, which a background thread needs to lower the count. The queue is no
  // longer drained at this point, so background work that waits for a queued item would keep the
  // destructor here.
  m_changed.wait(lock, [&] { return m_background_running == 0; });
}

Window* RecordingDesktop::panel() {
  check_ui_thread("Desktop::panel");
  std::lock_guard lock(m_mutex);
  // After remove_panel() the caller gets null, though recorded_panel() still reaches the same
  // window.
  return m_has_panel ? &m_panel : nullptr;
}

Screen& RecordingDesktop::screen() {
  check_ui_thread("Desktop::screen");
  return m_facilities->screen;
}

HotkeyFacility& RecordingDesktop::hotkeys() {
  check_ui_thread("Desktop::hotkeys");
  return m_facilities->hotkeys;
}

Tray& RecordingDesktop::tray() {
  check_ui_thread("Desktop::tray");
  return m_facilities->tray;
}

// The two selections have no UI-thread check, unlike the screen, hotkeys and tray; their own mutex
// guards what they hold.
Clipboard& RecordingDesktop::clipboard() { return m_facilities->clipboard; }
Clipboard* RecordingDesktop::primary_selection() { return &m_facilities->primary; }

std::optional<WindowClass> RecordingDesktop::focused_window_class() {
  std::lock_guard lock(m_mutex);
  return m_facilities->focused_class;
}

void RecordingDesktop::set_focused_window_class(std::optional<WindowClass> window) {
  std::lock_guard lock(m_mutex);
  m_facilities->focused_class = std::move(window);
}

// Picks the answer from three sources in order: the questions kept on the panel, then the script,
// then the steady m_focus. After keep_focus_on_panel(2) and a script of one answer A, with B as
// the steady state, five questions give panel, panel, A, B, B. The window asked about plays no
// part.
FocusState RecordingDesktop::focus_state(const std::optional<FocusTarget>& asked) {
  (void)asked;
  std::lock_guard lock(m_mutex);
  ++m_focus_questions;
  if (m_focus_kept_questions != 0) {
    // A negative count is left as it is, so -1 never reaches zero and the panel keeps the focus. A
    // count of 2 goes to 1, then 0, and the third question falls through to the script.
    if (m_focus_kept_questions > 0) --m_focus_kept_questions;
    return FocusState{FocusHolder::panel, std::nullopt, m_focus.asked_exists};
  }
  if (!m_focus_script.empty()) {
    FocusState next = std::move(m_focus_script.front());
    m_focus_script.pop_front();
    return next;
  }
  return m_focus;
}

void RecordingDesktop::set_focus(FocusState state) {
  std::lock_guard lock(m_mutex);
  m_focus = std::move(state);
}

void RecordingDesktop::script_focus(std::vector<FocusState> answers) {
  std::lock_guard lock(m_mutex);
  // Replaces what is left of an earlier script instead of adding to it.
  m_focus_script.assign(answers.begin(), answers.end());
}

void RecordingDesktop::keep_focus_on_panel(int questions) {
  std::lock_guard lock(m_mutex);
  m_focus_kept_questions = questions;
}

int RecordingDesktop::focus_questions() const {
  std::lock_guard lock(m_mutex);
  return m_focus_questions;
}

std::optional<FocusTarget> RecordingDesktop::last_active_window() {
  std::lock_guard lock(m_mutex);
  return m_last_active;
}

void RecordingDesktop::set_last_active_window(std::optional<FocusTarget> window) {
  std::lock_guard lock(m_mutex);
  m_last_active = window;
}

Status RecordingDesktop::activate_window(const FocusTarget& window) {
  // Room enough: "activate " takes 9 characters, a 64-bit number in hex at most 16, and the
  // terminator 1, so 26 of the 48.
  char line[48];
  std::snprintf(line, sizeof line, "activate %llx", static_cast<unsigned long long>(window.window));
  record(line);
  // A failed activation is in the log all the same, but leaves the focus, the script and the kept
  // questions as they were.
  if (auto failure = failure_of("activate")) return Error{*failure};
  std::lock_guard lock(m_mutex);
  if (m_focus_after_activation) {
    // The script and the kept questions are answered before m_focus, so both must go for the next
    // focus_state() to show the new focus.
    m_focus_script.clear();
    m_focus_kept_questions = 0;
    m_focus = *m_focus_after_activation;
  }
  return {};
}

void RecordingDesktop::activate_gives_focus(FocusState state) {
  std::lock_guard lock(m_mutex);
  m_focus_after_activation = std::move(state);
}

ProcessRights RecordingDesktop::process_rights(std::uint64_t process) {
  std::lock_guard lock(m_mutex);
  auto found = m_rights.find(process);
  // A process without an entry gets default-constructed rights; the lookup does not add one to the
  // map.
  return found != m_rights.end() ? found->second : ProcessRights{};
}

ProcessRights RecordingDesktop::own_rights() {
  std::lock_guard lock(m_mutex);
  return m_own_rights;
}

void RecordingDesktop::set_process_rights(std::uint64_t process, ProcessRights rights) {
  std::lock_guard lock(m_mutex);
  m_rights[process] = std::move(rights);
}

void RecordingDesktop::set_own_rights(ProcessRights rights) {
  std::lock_guard lock(m_mutex);
  m_own_rights = std::move(rights);
}

std::unique_ptr<KeyboardSynthesiser> RecordingDesktop::create_synthesiser() {
  return std::make_unique<RecordingSynthesiser>(*this);
}

Status RecordingDesktop::emit(std::string_view event, std::string_view payload_json) {
  check_ui_thread("Desktop::emit");
  record("emit " + std::string(event) + " " + std::string(payload_json));
  // A failing emit has already been logged, but its event does not reach the listener.
  if (auto failure = failure_of("emit")) return Error{*failure};
  std::function<void(std::string_view, std::string_view)> listener;
  {
    std::lock_guard lock(m_mutex);
    // Copied so that it can be called after the lock is gone: the listener may then emit again,
    // read the log or replace itself without blocking on m_mutex.
    listener = m_emit_listener;
  }
  if (listener) listener(event, payload_json);
  return {};
}

// Queues the work and returns, even when called on the UI thread itself, so the work does not run
// inside the caller.
void RecordingDesktop::run_on_ui_thread(std::function<void()> work) {
  {
    std::lock_guard lock(m_mutex);
    m_ui_queue.push_back(std::move(work));
  }
  m_changed.notify_all();
}

void RecordingDesktop::run_in_background(std::function<void()> work) {
  {
    std::lock_guard lock(m_mutex);
    // Counted before the thread exists; otherwise run_until_idle() could see an empty queue and no
    // background work just before this work begins.
    ++m_background_running;
  }
  // The thread is detached, so m_background_running is what the destructor and run_until_idle()
  // have to go by.
  std::thread([this, work = std::move(work)] {
    work();
    // Notify under the lock: the destructor may be waiting to destroy the condition.
    std::lock_guard lock(m_mutex);
    --m_background_running;
    m_changed.notify_all();
  }).detach();
}

Result<std::optional<std::vector<CodeRange>>> RecordingDesktop::font_coverage() {
  FontCoverageSource source;
  {
    std::lock_guard lock(m_mutex);
    source = m_facilities->font_coverage;
  }
  // Without a source the request succeeds with an empty optional, which is different from an
  // Error.
  if (!source) return std::optional<std::vector<CodeRange>>{};
  // Runs without m_mutex, since the source may wait for something that itself needs the desktop.
  return source();
}

void RecordingDesktop::set_font_coverage(FontCoverageSource source) {
  std::lock_guard lock(m_mutex);
  m_facilities->font_coverage = std::move(source);
}

Result<std::filesystem::path> RecordingDesktop::config_folder() {
  std::lock_guard lock(m_mutex);
  if (m_facilities->config_folder_error) return Error{*m_facilities->config_folder_error};
  if (!m_facilities->config_folder) return Error{"no configuration folder was set"};
  return *m_facilities->config_folder;
}

// Notes the request and its status without ending anything. When a failure is set, the line is
// still logged but quit_status() stays as it was.
Status RecordingDesktop::quit(int status) {
  record("quit " + std::to_string(status));
  if (auto failure = failure_of("quit")) return Error{*failure};
  std::lock_guard lock(m_mutex);
  m_facilities->quit_status = status;
  return {};
}

void RecordingDesktop::set_hotkey_handler(std::function<void(HotkeyState)> handler) {
  check_ui_thread("Desktop::set_hotkey_handler");
  // Stored without m_mutex: the handler is set on the UI thread, and the work queued by
  // press_hotkey() and send_hotkey() reads it there too.
  m_hotkey_handler = std::move(handler);
}

void RecordingDesktop::set_window_event_handler(
    std::function<CloseReply(std::string_view, WindowEvent)> handler) {
  check_ui_thread("Desktop::set_window_event_handler");
  m_window_handler = std::move(handler);
}

void RecordingDesktop::set_command_handler(CommandHandler handler) {
  check_ui_thread("Desktop::set_command_handler");
  m_command_handler = std::move(handler);
}

void RecordingDesktop::set_view_lost_handler(std::function<void(const std::string&)> handler) {
  check_ui_thread("Desktop::set_view_lost_handler");
  m_view_lost_handler = std::move(handler);
}

Status RecordingDesktop::notify(const Notification& notification) {
  check_ui_thread("Desktop::notify");
  // Checked before the lock, because failure_of() takes m_mutex itself. A failed notification is
  // not added to the list.
  if (auto failure = failure_of("notify")) return Error{*failure};
  std::lock_guard lock(m_mutex);
  m_notifications.push_back(notification);
  return {};
}

std::vector<Notification> RecordingDesktop::notifications() const {
  std::lock_guard lock(m_mutex);
  return m_notifications;
}

// ---------------------------------------------------------------- scenario set-up

void RecordingDesktop::set_config_folder(std::filesystem::path folder) {
  std::lock_guard lock(m_mutex);
  m_facilities->config_folder = std::move(folder);
  // A folder set later lifts an earlier error, which config_folder() would otherwise report first.
  m_facilities->config_folder_error.reset();
}

void RecordingDesktop::set_config_folder_error(std::string error) {
  std::lock_guard lock(m_mutex);
  m_facilities->config_folder_error = std::move(error);
}

void RecordingDesktop::remove_panel() {
  std::lock_guard lock(m_mutex);
  m_has_panel = false;
}

void RecordingDesktop::set_pointer(std::optional<PointerPosition> pointer) {
  std::lock_guard lock(m_facilities->screen.m_mutex);
  m_facilities->screen.pointer = pointer;
}

void RecordingDesktop::set_monitors(std::vector<MonitorBounds> monitors,
                                    std::optional<std::size_t> primary) {
  std::lock_guard lock(m_facilities->screen.m_mutex);
  m_facilities->screen.monitors = std::move(monitors);
  m_facilities->screen.primary = primary;
}

void RecordingDesktop::refuse_hotkey(const KeyCombination& combination, std::string error) {
  std::lock_guard lock(m_facilities->hotkeys.m_mutex);
  m_facilities->hotkeys.refusals.emplace_back(combination, std::move(error));
}

void RecordingDesktop::set_typed_text(const KeyCombination& combination, std::string text) {
  std::lock_guard lock(m_facilities->hotkeys.m_mutex);
  m_facilities->hotkeys.typing_combinations.emplace_back(combination, std::move(text));
}

void RecordingDesktop::lose_hotkey(const KeyCombination& combination, const std::string& error) {
  check_ui_thread("RecordingDesktop::lose_hotkey");
  std::function<void(const KeyCombination&, const std::string&)> lost;
  {
    std::lock_guard lock(m_facilities->hotkeys.m_mutex);
    // Copied and called without the hotkeys mutex, so that the callback may lead to
    // registered_hotkeys() or other code that takes it.
    lost = m_facilities->hotkeys.lost;
  }
  if (lost) lost(combination, error);
}

void RecordingDesktop::fail_window_request(std::string request, std::string error) {
  std::lock_guard lock(m_mutex);
  // The name must match what the request passes to failure_of(), or nothing fails. A second call
  // for the same name replaces the text.
  m_facilities->failures[std::move(request)] = std::move(error);
}

void RecordingDesktop::fail_notifications(std::optional<std::string> error) {
  std::lock_guard lock(m_mutex);
  if (error) {
    m_facilities->failures["notify"] = std::move(*error);
  } else {
    m_facilities->failures.erase("notify");
  }
}

void RecordingDesktop::set_clipboard_text(std::optional<std::string> text) {
  // Nothing leaves the clipboard without formats, so clipboard_text() gives nothing; an empty
  // string leaves one text format with no bytes.
  set_clipboard_contents(text ? text_contents(std::move(*text)) : ClipboardContents{});
}

void RecordingDesktop::set_clipboard_contents(ClipboardContents contents) {
  std::lock_guard lock(m_facilities->clipboard.m_mutex);
  m_facilities->clipboard.contents = std::move(contents);
  // The contents now count as another program's, so holds_written_text() answers false until our
  // next successful write. Nothing is logged, as this is no request of ours.
  m_facilities->clipboard.written = false;
}

void RecordingDesktop::set_primary_text(std::optional<std::string> text) {
  std::lock_guard lock(m_facilities->primary.m_mutex);
  m_facilities->primary.contents = text ? text_contents(std::move(*text)) : ClipboardContents{};
  m_facilities->primary.written = false;
}

void RecordingDesktop::hold_modifier_keys(bool held) {
  std::lock_guard lock(m_mutex);
  m_modifiers_held = held;
}

bool RecordingDesktop::modifier_keys_held() const {
  std::lock_guard lock(m_mutex);
  return m_modifiers_held;
}

void RecordingDesktop::fail_synthesiser(std::string error) {
  fail_window_request("synthesiser", std::move(error));
}

void RecordingDesktop::fail_clipboard_write(std::string error) {
  // Affects the clipboard alone: the primary selection looks up "primary_write".
  fail_window_request("clipboard_write", std::move(error));
}

void RecordingDesktop::fail_tray(std::string error) {
  fail_window_request("tray_build", std::move(error));
}

void RecordingDesktop::fail_quit(std::string error) { fail_window_request("quit", std::move(error)); }

void RecordingDesktop::set_emit_listener(
    std::function<void(std::string_view, std::string_view)> listener) {
  std::lock_guard lock(m_mutex);
  m_emit_listener = std::move(listener);
}

// ---------------------------------------------------------------- driving

void RecordingDesktop::press_hotkey() {
  // Press and release are queued as two items, so work that the press handler queues runs after
  // the release.
  run_on_ui_thread([this] {
    if (m_hotkey_handler) m_hotkey_handler(HotkeyState::pressed);
  });
  run_on_ui_thread([this] {
    if (m_hotkey_handler) m_hotkey_handler(HotkeyState::released);
  });
  // Without a UI thread of its own, the desktop runs the queue here, before returning. Work queued
  // by the handlers meanwhile waits for the next run_pending(). With a UI thread, this method
  // returns without waiting for the handlers.
  if (!m_ui_thread.joinable()) run_pending();
}

void RecordingDesktop::send_hotkey(HotkeyState state) {
  run_on_ui_thread([this, state] {
    if (m_hotkey_handler) m_hotkey_handler(state);
  });
  if (!m_ui_thread.joinable()) run_pending();
}

CloseReply RecordingDesktop::send_window_event(WindowEvent event) {
  // Called directly instead of queued, because the caller needs the reply; with no handler
  // installed the event is allowed.
  return m_window_handler ? m_window_handler("panel", event) : CloseReply::allow;
}

void RecordingDesktop::lose_view(const std::string& what) {
  // Left in the queue: without a started UI thread, the caller has to run run_pending() or
  // run_until_idle() before the handler is called.
  run_on_ui_thread([this, what] {
    if (m_view_lost_handler) m_view_lost_handler(what);
  });
}

void RecordingDesktop::click_tray(const TrayEvent& event) {
  std::function<void(const TrayEvent&)> handler;
  {
    std::lock_guard lock(m_facilities->tray.m_mutex);
    // Copied so that the tray's mutex is free while the handler runs, as it may ask for or change
    // the tray.
    handler = m_facilities->tray.spec.on_tray_event;
  }
  if (handler) handler(event);
}

void RecordingDesktop::choose_menu_item(const std::string& id) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(m_facilities->tray.m_mutex);
    handler = m_facilities->tray.spec.on_menu_event;
  }
  if (handler) handler(id);
}

void RecordingDesktop::report_tray_shown(bool shown) {
  std::function<void(bool)> handler;
  {
    std::lock_guard lock(m_facilities->tray.m_mutex);
    handler = m_facilities->tray.spec.on_shown;
  }
  if (handler) handler(shown);
}

CommandReply RecordingDesktop::call_command(const std::string& name, const std::string& args_json) {
  // The answer and its mutex are shared with the reply callback, which the handler may keep and
  // call later from another thread. A command handler must be installed before this method is
  // called, and it has to reply at some point, since the waits below have no overall limit.
  auto answer = std::make_shared<std::optional<CommandReply>>();
  auto answered = std::make_shared<std::mutex>();
  auto call = [this, name, args_json, answer, answered] {
    m_command_handler(name, args_json, [answer, answered](CommandReply reply) {
      std::lock_guard lock(*answered);
      *answer = std::move(reply);
    });
  };
  const auto has_answer = [&] {
    std::lock_guard lock(*answered);
    return answer->has_value();
  };
  if (m_ui_thread.joinable()) {
    run_on_ui_thread(call);
    // The reply callback does not signal m_changed, so the wait looks again every millisecond at
    // the latest.
    std::unique_lock lock(m_mutex);
    while (!has_answer()) m_changed.wait_for(lock, std::chrono::milliseconds(1));
  } else {
    call();
    while (!has_answer()) {
      // The answer may depend on queued work or on a background thread. The queue is run first,
      // and the loop sleeps briefly when there was nothing to run.
      if (run_pending() == 0) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(1));
      }
    }
  }
  std::lock_guard lock(*answered);
  return std::move(**answer);
}

std::size_t RecordingDesktop::run_pending() {
  std::deque<std::function<void()>> work;
  {
    std::lock_guard lock(m_mutex);
    // Takes the whole queue at once, so the items run without the lock and may queue more. Those
    // wait for the next call: an item that queues a second one gives 1, then 1, then 0 over three
    // calls.
    work.swap(m_ui_queue);
  }
  for (auto& item : work) item();
  return work.size();
}

void RecordingDesktop::run_until_idle() {
  for (;;) {
    if (run_pending() > 0) continue;
    std::unique_lock lock(m_mutex);
    // Both are checked under one lock. Background work queues its results before its count drops,
    // so an empty queue with a count of zero means that none of it has anything left to hand over.
    if (m_ui_queue.empty() && m_background_running == 0) return;
    m_changed.wait_for(lock, std::chrono::milliseconds(1));
  }
}

void RecordingDesktop::start_ui_thread() {
  if (m_ui_thread.joinable()) return;
  // Reset before the thread exists, so that the desktop can be started again after a stop.
  m_ui_thread_stop = false;
  m_ui_thread = std::thread([this] {
    std::unique_lock lock(m_mutex);
    // Before any queued work runs, which may make UI-thread requests.
    m_ui_thread_check.adopt_calling_thread();
    for (;;) {
      m_changed.wait(lock, [&] { return m_ui_thread_stop || !m_ui_queue.empty(); });
      // Stopping comes before remaining work: items still queued stay there, and a later
      // run_pending() can run them.
      if (m_ui_thread_stop) return;
      auto work = std::move(m_ui_queue.front());
      m_ui_queue.pop_front();
      // Released while the item runs, since it may record, queue work or ask for state, each of
      // which takes m_mutex.
      lock.unlock();
      work();
      lock.lock();
      // Wakes threads waiting on the desktop, such as call_command(), so they can look again at
      // once.
      m_changed.notify_all();
    }
  });
}

// Must be called from another thread than the UI thread, which cannot join itself. An item already
// running is finished first.
void RecordingDesktop::stop_ui_thread() {
  if (!m_ui_thread.joinable()) return;
  {
    std::lock_guard lock(m_mutex);
    // Set under the lock, so the loop cannot miss it between testing its condition and going to
    // sleep.
    m_ui_thread_stop = true;
  }
  m_changed.notify_all();
  m_ui_thread.join();
  // With the thread gone, the caller becomes the UI thread and may make UI-thread requests again.
  m_ui_thread_check.adopt_calling_thread();
}

// ---------------------------------------------------------------- what happened

void RecordingDesktop::record(std::string line) {
  std::function<void()> action;
  {
    std::lock_guard lock(m_mutex);
    // The hook must equal the whole line, payload included: one for "quit 0" does not run on "quit
    // 1".
    if (auto hook = m_hooks.find(line); hook != m_hooks.end()) {
      action = std::move(hook->second);
      // Removed before the action runs, so it happens once, and the action may set a hook for the
      // same line again.
      m_hooks.erase(hook);
    }
    m_log.push_back(std::move(line));
  }
  m_changed.notify_all();
  // Runs after the line is in the log and without m_mutex, so the action can read the log, record
  // or queue work. The request goes on when it returns.
  if (action) action();
}

void RecordingDesktop::when_recorded(std::string line, std::function<void()> action) {
  std::lock_guard lock(m_mutex);
  // One action per line: a second one for the same line replaces the first.
  m_hooks[std::move(line)] = std::move(action);
}

std::optional<std::string> RecordingDesktop::failure_of(const std::string& request) const {
  std::lock_guard lock(m_mutex);
  auto it = m_facilities->failures.find(request);
  if (it == m_facilities->failures.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> RecordingDesktop::log() const {
  std::lock_guard lock(m_mutex);
  return m_log;
}

void RecordingDesktop::clear_log() {
  std::lock_guard lock(m_mutex);
  m_log.clear();
}

std::optional<std::string> RecordingDesktop::clipboard_text() const {
  std::lock_guard lock(m_facilities->clipboard.m_mutex);
  // Reads the contents directly, so unlike read_text() it adds no "clipboard_read" line to the
  // log.
  return text_of(m_facilities->clipboard.contents);
}

ClipboardContents RecordingDesktop::clipboard_contents() const {
  std::lock_guard lock(m_facilities->clipboard.m_mutex);
  return m_facilities->clipboard.contents;
}

std::vector<std::string> RecordingDesktop::clipboard_paste_writes() const {
  std::lock_guard lock(m_facilities->clipboard.m_mutex);
  // Includes texts whose write failed, since write_paste_text() notes the text before it tries the
  // write.
  return m_facilities->clipboard.paste_writes;
}

std::vector<std::string> RecordingDesktop::primary_paste_writes() const {
  std::lock_guard lock(m_facilities->primary.m_mutex);
  return m_facilities->primary.paste_writes;
}

std::optional<std::string> RecordingDesktop::primary_text() const {
  std::lock_guard lock(m_facilities->primary.m_mutex);
  return text_of(m_facilities->primary.contents);
}

std::vector<KeyCombination> RecordingDesktop::registered_hotkeys() const {
  std::lock_guard lock(m_facilities->hotkeys.m_mutex);
  return m_facilities->hotkeys.registered;
}

bool RecordingDesktop::has_tray() const {
  std::lock_guard lock(m_facilities->tray.m_mutex);
  return m_facilities->tray.built;
}

std::string RecordingDesktop::tray_tooltip() const {
  std::lock_guard lock(m_facilities->tray.m_mutex);
  return m_facilities->tray.spec.tooltip;
}

std::vector<TrayMenuItem> RecordingDesktop::tray_menu() const {
  std::lock_guard lock(m_facilities->tray.m_mutex);
  return m_facilities->tray.spec.menu;
}

std::optional<int> RecordingDesktop::quit_status() const {
  std::lock_guard lock(m_mutex);
  // Empty until a quit succeeds; a later successful quit replaces the status.
  return m_facilities->quit_status;
}

}  // namespace charvex::platform
