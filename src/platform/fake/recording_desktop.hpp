#pragma once
// A desktop that records every request instead of touching a real one. It drives the unit
// tests and the developer tool (charvex-dev invoke and serve). Each facility has a file of
// its own (recording_screen, _hotkeys, _tray, _clipboard, _synthesiser, _window); this one
// holds the request log, the UI thread and what a scenario sets up and drives.
//
// Its UI thread is the thread that made it, which runs queued work with run_pending() /
// run_until_idle() (tests), or a thread of its own started with start_ui_thread() (the
// development server) until stop_ui_thread() hands it back to the caller. Debug builds
// abort on a UI-thread request from any other thread, as the real shells do.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/ui_thread_check.hpp"

namespace charvex::platform {

class RecordingDesktop;

class RecordingWindow final : public Window {
 public:
  explicit RecordingWindow(RecordingDesktop& desktop) : m_desktop(desktop) {}
  Result<bool> is_visible() override;
  Result<WindowSize> outer_size() override;
  Status set_position(IntPoint position) override;
  Status show() override;
  Status hide() override;
  Status give_focus() override;
  Status set_focusable(bool focusable) override;

  // Window state as the requests left it.
  bool visible = false;
  bool focusable = true;
  bool focused = false;
  IntPoint position{};
  WindowSize size{620, 460};

 private:
  RecordingDesktop& m_desktop;
};

class RecordingDesktop final : public Desktop {
 public:
  RecordingDesktop();
  ~RecordingDesktop() override;

  // --- Desktop ---
  Window* panel() override;
  Screen& screen() override;
  HotkeyFacility& hotkeys() override;
  Tray& tray() override;
  Clipboard& clipboard() override;
  Clipboard* primary_selection() override;
  std::optional<WindowClass> focused_window_class() override;
  FocusState focus_state(const std::optional<FocusTarget>& asked) override;
  std::optional<FocusTarget> last_active_window() override;
  Status activate_window(const FocusTarget& window) override;
  ProcessRights process_rights(std::uint64_t process) override;
  ProcessRights own_rights() override;
  std::unique_ptr<KeyboardSynthesiser> create_synthesiser() override;
  Status emit(std::string_view event, std::string_view payload_json) override;
  Status notify(const Notification& notification) override;
  void run_on_ui_thread(std::function<void()> work) override;
  void run_in_background(std::function<void()> work) override;
  Result<std::optional<std::vector<CodeRange>>> font_coverage() override;
  std::vector<FacilityChannel> facility_channels() override {
    std::lock_guard lock(m_mutex);
    return m_channels;
  }
  // The session chose these channels (a Linux Wayland session).
  void set_facility_channels(std::vector<FacilityChannel> channels) {
    std::lock_guard lock(m_mutex);
    m_channels = std::move(channels);
  }
  Result<std::filesystem::path> config_folder() override;
  Status quit(int status) override;
  void set_hotkey_handler(std::function<void(HotkeyState)> handler) override;
  void set_window_event_handler(
      std::function<CloseReply(std::string_view, WindowEvent)> handler) override;
  void set_command_handler(CommandHandler handler) override;
  void set_view_lost_handler(std::function<void(const std::string& what)> handler) override;

  // --- set-up of a scenario ---
  void set_config_folder(std::filesystem::path folder);
  void set_config_folder_error(std::string error);
  void remove_panel();                          // panel() gives nothing
  void set_pointer(std::optional<PointerPosition> pointer);  // nothing: unreadable
  void set_monitors(std::vector<MonitorBounds> monitors, std::optional<std::size_t> primary);
  // Combinations whose registration fails, with the facility's error text.
  void refuse_hotkey(const KeyCombination& combination, std::string error);
  // On the scenario's keyboard layout the combination types this text (AltGr on Windows).
  void set_typed_text(const KeyCombination& combination, std::string text);
  // The keyboard layout changes and has no key for the registered combination any more:
  // the facility reports it as the X11 one does (UI thread).
  void lose_hotkey(const KeyCombination& combination, const std::string& error);
  void fail_window_request(std::string request, std::string error);  // e.g. "set_focusable"
  // Another program puts this text on the clipboard (nothing: no text).
  void set_clipboard_text(std::optional<std::string> text);
  // Another program copies these formats.
  void set_clipboard_contents(ClipboardContents contents);
  void set_primary_text(std::optional<std::string> text);  // another program selects it
  // The window that has the focus (nothing: none, or unknown).
  void set_focused_window_class(std::optional<WindowClass> window);
  // The focus stays on the panel for this many more questions of focus_state() (a window
  // manager that gives it on late), then it is elsewhere; -1: it never leaves.
  void keep_focus_on_panel(int questions);
  // What focus_state() answers from now on, once the scripted answers are used up (at
  // first: some unnamed window, every window exists).
  void set_focus(FocusState state);
  // The answers to the next questions of focus_state(), in order, before the steady one.
  void script_focus(std::vector<FocusState> answers);
  int focus_questions() const;                  // how often focus_state() was asked
  // What last_active_window() answers (at first nothing: the system does not keep track).
  void set_last_active_window(std::optional<FocusTarget> window);
  // The focus that activate_window() leaves, whatever window it was asked for (at first it
  // leaves the focus as it was); a failing activation is set with fail_window_request
  // ("activate"). activate_window() logs "activate <window in hex>".
  void activate_gives_focus(FocusState state);
  // What process_rights() answers for a process (at first: the system cannot tell), and
  // what own_rights() answers.
  void set_process_rights(std::uint64_t process, ProcessRights rights);
  void set_own_rights(ProcessRights rights);
  void fail_synthesiser(std::string error);     // every batch fails with this text
  void hold_modifier_keys(bool held);           // the user holds Control (or lets go)
  bool modifier_keys_held() const;
  void fail_clipboard_write(std::string error);
  void fail_tray(std::string error);
  // Notifications fail with this text from now on (nothing: they are shown again).
  void fail_notifications(std::optional<std::string> error);
  void fail_quit(std::string error);
  // What font_coverage() gives, computed on the thread that asks (which may wait in it);
  // without one, nothing: the system cannot tell.
  using FontCoverageSource = std::function<Result<std::optional<std::vector<CodeRange>>>()>;
  void set_font_coverage(FontCoverageSource source);
  // Called (from the emitting thread) for every emitted event, as a page would receive it.
  void set_emit_listener(std::function<void(std::string_view event, std::string_view payload)> listener);

  // Runs the action once, on the requesting thread, right after the log line is recorded
  // and before the request returns: something that happens meanwhile (a copy by another
  // program, a quit), or a wait that keeps the request from returning.
  void when_recorded(std::string line, std::function<void()> action);

  // --- driving ---
  void press_hotkey();                          // a press then a release, on the UI thread
  void send_hotkey(HotkeyState state);          // one of them, on the UI thread
  CloseReply send_window_event(WindowEvent event);
  void click_tray(const TrayEvent& event);
  void choose_menu_item(const std::string& id);
  // The tray's report that some tray shows the icon, or that none does.
  void report_tray_shown(bool shown);
  // The shell's report that the panel's page failed for good, on the UI thread.
  void lose_view(const std::string& what);
  // Calls the installed command handler and runs the UI thread until it answers.
  CommandReply call_command(const std::string& name, const std::string& args_json);

  // UI thread for tests: runs queued work on the calling thread.
  std::size_t run_pending();
  // Runs queued work until the queue stays empty and background work has ended.
  void run_until_idle();
  // UI thread for the development server: a thread of its own that runs queued work.
  void start_ui_thread();
  void stop_ui_thread();

  // --- what happened ---
  // One line per request, in order, e.g. "set_position 112 112", "show", "focus",
  // "emit panel-opened null", "register Ctrl+Alt+U", "type é", "clipboard_write é",
  // "primary_write é", "key control press", "key v click", "key insert click", "quit 0".
  // A write of several formats: "clipboard_write é +text/html +image/png".
  std::vector<std::string> log() const;
  void clear_log();
  RecordingWindow& recorded_panel() { return m_panel; }
  std::optional<std::string> clipboard_text() const;  // its text format, if it has one
  ClipboardContents clipboard_contents() const;
  std::optional<std::string> primary_text() const;
  // The texts written to the clipboard, and to PRIMARY, for a paste only, in order.
  std::vector<std::string> clipboard_paste_writes() const;
  std::vector<std::string> primary_paste_writes() const;
  std::vector<KeyCombination> registered_hotkeys() const;
  bool has_tray() const;
  std::string tray_tooltip() const;
  std::vector<TrayMenuItem> tray_menu() const;
  std::optional<int> quit_status() const;
  // The notifications shown, in order. Kept apart from log(): they come from threads of
  // their own (an insertion, a save) at times the log's order would not say.
  std::vector<Notification> notifications() const;

  // Appends a line to the log (used by the recording facilities).
  void record(std::string line);
  // Aborts a debug build when a UI-thread request (`call`) comes from another thread.
  void check_ui_thread(const char* call) const { m_ui_thread_check.check(call); }
  std::optional<std::string> failure_of(const std::string& request) const;

 private:
  friend class RecordingWindow;
  UiThreadCheck m_ui_thread_check;
  struct Facilities;
  std::unique_ptr<Facilities> m_facilities;

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_log;
  std::map<std::string, std::function<void()>> m_hooks;
  std::deque<std::function<void()>> m_ui_queue;
  int m_background_running = 0;
  RecordingWindow m_panel{*this};
  bool m_has_panel = true;
  bool m_modifiers_held = false;
  int m_focus_kept_questions = 0;
  std::deque<FocusState> m_focus_script;
  FocusState m_focus;
  int m_focus_questions = 0;
  std::optional<FocusTarget> m_last_active;
  std::optional<FocusState> m_focus_after_activation;
  std::map<std::uint64_t, ProcessRights> m_rights;
  ProcessRights m_own_rights;
  std::thread m_ui_thread;
  bool m_ui_thread_stop = false;

  std::function<void(HotkeyState)> m_hotkey_handler;
  std::function<CloseReply(std::string_view, WindowEvent)> m_window_handler;
  CommandHandler m_command_handler;
  std::function<void(const std::string&)> m_view_lost_handler;
  std::function<void(std::string_view, std::string_view)> m_emit_listener;
  std::vector<Notification> m_notifications;
  std::vector<FacilityChannel> m_channels;
};

}  // namespace charvex::platform
