#include "platform/fake/recording_desktop.hpp"

#include <algorithm>
#include <chrono>

#include "core/utf8.hpp"

namespace charvex::platform {

namespace {

std::string direction_name(KeyDirection direction) {
  switch (direction) {
    case KeyDirection::press: return "press";
    case KeyDirection::release: return "release";
    case KeyDirection::click: return "click";
  }
  return "?";
}

}  // namespace

// ---------------------------------------------------------------- facilities

class RecordingScreen final : public Screen {
 public:
  explicit RecordingScreen(RecordingDesktop& desktop) : m_desktop(desktop) {}

  Result<PointerPosition> pointer_position() override {
    m_desktop.check_ui_thread("Screen::pointer_position");
    std::lock_guard lock(m_mutex);
    if (!pointer) return Error{"pointer position unavailable"};
    return *pointer;
  }
  Result<std::optional<MonitorBounds>> monitor_at(IntPoint point) override {
    m_desktop.check_ui_thread("Screen::monitor_at");
    std::lock_guard lock(m_mutex);
    for (const auto& m : monitors) {
      const auto right = static_cast<std::int64_t>(m.left) + m.width;
      const auto bottom = static_cast<std::int64_t>(m.top) + m.height;
      if (point.x >= m.left && point.x < right && point.y >= m.top && point.y < bottom) {
        return std::optional<MonitorBounds>(m);
      }
    }
    return std::optional<MonitorBounds>();
  }
  Result<std::optional<MonitorBounds>> primary_monitor() override {
    m_desktop.check_ui_thread("Screen::primary_monitor");
    std::lock_guard lock(m_mutex);
    if (!primary || *primary >= monitors.size()) return std::optional<MonitorBounds>();
    return std::optional<MonitorBounds>(monitors[*primary]);
  }

  RecordingDesktop& m_desktop;
  std::mutex m_mutex;
  std::optional<PointerPosition> pointer = PointerPosition{100, 100};
  std::vector<MonitorBounds> monitors{{0, 0, 1920, 1080}};
  std::optional<std::size_t> primary = 0;
};

class RecordingHotkeys final : public HotkeyFacility {
 public:
  explicit RecordingHotkeys(RecordingDesktop& desktop) : m_desktop(desktop) {}

  Status register_hotkey(const KeyCombination& combination) override {
    m_desktop.check_ui_thread("HotkeyFacility::register_hotkey");
    const auto text = accelerator_text(combination);
    m_desktop.record("register " + text);
    std::lock_guard lock(m_mutex);
    for (const auto& [refused, error] : refusals) {
      if (refused == combination) return Error{error};
    }
    registered.push_back(combination);
    return {};
  }
  Status unregister_hotkey(const KeyCombination& combination) override {
    m_desktop.check_ui_thread("HotkeyFacility::unregister_hotkey");
    m_desktop.record("unregister " + accelerator_text(combination));
    std::lock_guard lock(m_mutex);
    auto it = std::find(registered.begin(), registered.end(), combination);
    if (it == registered.end()) return Error{"not registered"};
    registered.erase(it);
    return {};
  }

  RecordingDesktop& m_desktop;
  std::mutex m_mutex;
  std::vector<KeyCombination> registered;
  std::vector<std::pair<KeyCombination, std::string>> refusals;
};

class RecordingTray final : public Tray {
 public:
  explicit RecordingTray(RecordingDesktop& desktop) : m_desktop(desktop) {}

  Status build(TrayIconSpec tray_spec) override {
    m_desktop.check_ui_thread("Tray::build");
    m_desktop.record("tray_build " + tray_spec.tooltip);
    if (auto failure = m_desktop.failure_of("tray_build")) return Error{*failure};
    std::lock_guard lock(m_mutex);
    spec = std::move(tray_spec);
    built = true;
    return {};
  }
  Status set_tooltip(const std::string& tooltip) override {
    m_desktop.check_ui_thread("Tray::set_tooltip");
    m_desktop.record("tray_tooltip " + tooltip);
    std::lock_guard lock(m_mutex);
    spec.tooltip = tooltip;
    return {};
  }

  RecordingDesktop& m_desktop;
  std::mutex m_mutex;
  TrayIconSpec spec;
  bool built = false;
};

// The text alone, as the one format a fake selection holds after a write of text.
ClipboardContents text_contents(std::string text) {
  return {{ClipboardFormat{std::string(plain_text_target), {}, 8, std::move(text)}}};
}

std::optional<std::string> text_of(const ClipboardContents& contents) {
  for (const ClipboardFormat& format : contents.formats) {
    if (format.target == plain_text_target) return format.bytes;
  }
  return std::nullopt;
}

// "é" for the text alone; "é +text/html +image/png" with other formats; "+image/png" for a
// picture alone.
std::string describe(const ClipboardContents& contents) {
  std::string out = text_of(contents).value_or("");
  for (const ClipboardFormat& format : contents.formats) {
    if (format.target == plain_text_target) continue;
    if (!out.empty()) out += ' ';
    out += '+' + format.target;
  }
  return out;
}

class RecordingClipboard final : public Clipboard {
 public:
  // `name` starts its log lines: "clipboard_read", "primary_write é".
  RecordingClipboard(RecordingDesktop& desktop, std::string name)
      : m_desktop(desktop), m_name(std::move(name)) {}

  std::optional<std::string> read_text() override {
    std::lock_guard lock(m_mutex);
    m_desktop.record(m_name + "_read");
    return text_of(contents);
  }
  ClipboardContents read_all(std::size_t limit) override {
    std::lock_guard lock(m_mutex);
    m_desktop.record(m_name + "_read");
    ClipboardContents kept;
    std::size_t total = 0;
    for (const ClipboardFormat& format : contents.formats) {
      if (format.bytes.size() > limit - total) continue;
      total += format.bytes.size();
      kept.formats.push_back(format);
    }
    return kept;
  }
  Status write_text(std::string_view utf8) override { return write(text_contents(std::string(utf8))); }
  Status write_all(const ClipboardContents& offered) override { return write(offered); }
  bool holds_written_text() override {
    std::lock_guard lock(m_mutex);
    return written;
  }

  RecordingDesktop& m_desktop;
  std::string m_name;
  std::mutex m_mutex;
  ClipboardContents contents;
  // True from a write of ours until another program puts something on the clipboard.
  bool written = false;

 private:
  Status write(ClipboardContents offered) {
    m_desktop.record(m_name + "_write " + describe(offered));
    if (auto failure = m_desktop.failure_of(m_name + "_write")) {
      std::lock_guard lock(m_mutex);
      written = false;
      return Error{*failure};
    }
    std::lock_guard lock(m_mutex);
    contents = std::move(offered);
    written = true;
    return {};
  }
};

class RecordingSynthesiser final : public KeyboardSynthesiser {
 public:
  explicit RecordingSynthesiser(RecordingDesktop& desktop) : m_desktop(desktop) {}
  ~RecordingSynthesiser() override {
    for (auto key = m_held.rbegin(); key != m_held.rend(); ++key) {
      m_desktop.record("key " + *key + " release");
    }
  }

  Status type_text(std::string_view utf8) override {
    m_desktop.record("type " + std::string(utf8));
    if (auto failure = m_desktop.failure_of("synthesiser")) return Error{*failure};
    return {};
  }
  Status named_key(NamedKey key, KeyDirection direction) override {
    const std::string name = key == NamedKey::control ? "control"
                             : key == NamedKey::shift ? "shift"
                                                      : "insert";
    m_desktop.record("key " + name + " " + direction_name(direction));
    if (auto failure = m_desktop.failure_of("synthesiser")) return Error{*failure};
    if (direction == KeyDirection::press) m_held.push_back(name);
    if (direction == KeyDirection::release) std::erase(m_held, name);
    return {};
  }
  Status character_key(char32_t character, KeyDirection direction) override {
    m_desktop.record("key " + utf8_encode(character) + " " + direction_name(direction));
    if (auto failure = m_desktop.failure_of("synthesiser")) return Error{*failure};
    return {};
  }
  bool modifier_keys_held() override { return m_desktop.modifier_keys_held(); }

 private:
  RecordingDesktop& m_desktop;
  std::vector<std::string> m_held;  // named keys pressed and not released, in order
};

struct RecordingDesktop::Facilities {
  explicit Facilities(RecordingDesktop& desktop)
      : screen(desktop), hotkeys(desktop), tray(desktop), clipboard(desktop, "clipboard"), primary(desktop, "primary") {}
  RecordingScreen screen;
  RecordingHotkeys hotkeys;
  RecordingTray tray;
  RecordingClipboard clipboard;
  RecordingClipboard primary;
  std::optional<WindowClass> focused_class;
  std::map<std::string, std::string> failures;
  std::optional<std::filesystem::path> config_folder;
  std::optional<std::string> config_folder_error;
  std::optional<int> quit_status;
  RecordingDesktop::FontCoverageSource font_coverage;
};

// ---------------------------------------------------------------- window

Result<bool> RecordingWindow::is_visible() {
  m_desktop.check_ui_thread("Window::is_visible");
  if (auto failure = m_desktop.failure_of("is_visible")) return Error{*failure};
  return visible;
}

Result<WindowSize> RecordingWindow::outer_size() {
  m_desktop.check_ui_thread("Window::outer_size");
  if (auto failure = m_desktop.failure_of("outer_size")) return Error{*failure};
  return size;
}

Status RecordingWindow::set_position(IntPoint where) {
  m_desktop.check_ui_thread("Window::set_position");
  m_desktop.record("set_position " + std::to_string(where.x) + " " + std::to_string(where.y));
  if (auto failure = m_desktop.failure_of("set_position")) return Error{*failure};
  position = where;
  return {};
}

Status RecordingWindow::show() {
  m_desktop.check_ui_thread("Window::show");
  m_desktop.record("show");
  if (auto failure = m_desktop.failure_of("show")) return Error{*failure};
  visible = true;
  return {};
}

Status RecordingWindow::hide() {
  m_desktop.check_ui_thread("Window::hide");
  m_desktop.record("hide");
  if (auto failure = m_desktop.failure_of("hide")) return Error{*failure};
  visible = false;
  focused = false;
  return {};
}

Status RecordingWindow::give_focus() {
  m_desktop.check_ui_thread("Window::give_focus");
  m_desktop.record("focus");
  if (auto failure = m_desktop.failure_of("give_focus")) return Error{*failure};
  focused = visible && focusable;
  return {};
}

Status RecordingWindow::set_focusable(bool value) {
  m_desktop.check_ui_thread("Window::set_focusable");
  m_desktop.record(value ? "set_focusable true" : "set_focusable false");
  if (auto failure = m_desktop.failure_of("set_focusable")) return Error{*failure};
  focusable = value;
  if (!value) focused = false;
  return {};
}

// ---------------------------------------------------------------- desktop

RecordingDesktop::RecordingDesktop() : m_facilities(std::make_unique<Facilities>(*this)) {}

RecordingDesktop::~RecordingDesktop() {
  stop_ui_thread();
  // Background work may still refer to this desktop; wait for it to end.
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [&] { return m_background_running == 0; });
}

Window* RecordingDesktop::panel() {
  check_ui_thread("Desktop::panel");
  std::lock_guard lock(m_mutex);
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

std::unique_ptr<KeyboardSynthesiser> RecordingDesktop::create_synthesiser() {
  return std::make_unique<RecordingSynthesiser>(*this);
}

Status RecordingDesktop::emit(std::string_view event, std::string_view payload_json) {
  check_ui_thread("Desktop::emit");
  record("emit " + std::string(event) + " " + std::string(payload_json));
  if (auto failure = failure_of("emit")) return Error{*failure};
  std::function<void(std::string_view, std::string_view)> listener;
  {
    std::lock_guard lock(m_mutex);
    listener = m_emit_listener;
  }
  if (listener) listener(event, payload_json);
  return {};
}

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
    ++m_background_running;
  }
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
  if (!source) return std::optional<std::vector<CodeRange>>{};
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

Status RecordingDesktop::quit(int status) {
  record("quit " + std::to_string(status));
  if (auto failure = failure_of("quit")) return Error{*failure};
  std::lock_guard lock(m_mutex);
  m_facilities->quit_status = status;
  return {};
}

void RecordingDesktop::set_hotkey_handler(std::function<void(HotkeyState)> handler) {
  check_ui_thread("Desktop::set_hotkey_handler");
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

// ---------------------------------------------------------------- scenario set-up

void RecordingDesktop::set_config_folder(std::filesystem::path folder) {
  std::lock_guard lock(m_mutex);
  m_facilities->config_folder = std::move(folder);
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

void RecordingDesktop::fail_window_request(std::string request, std::string error) {
  std::lock_guard lock(m_mutex);
  m_facilities->failures[std::move(request)] = std::move(error);
}

void RecordingDesktop::set_clipboard_text(std::optional<std::string> text) {
  set_clipboard_contents(text ? text_contents(std::move(*text)) : ClipboardContents{});
}

void RecordingDesktop::set_clipboard_contents(ClipboardContents contents) {
  std::lock_guard lock(m_facilities->clipboard.m_mutex);
  m_facilities->clipboard.contents = std::move(contents);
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
  run_on_ui_thread([this] {
    if (m_hotkey_handler) m_hotkey_handler(HotkeyState::pressed);
  });
  run_on_ui_thread([this] {
    if (m_hotkey_handler) m_hotkey_handler(HotkeyState::released);
  });
  if (!m_ui_thread.joinable()) run_pending();
}

void RecordingDesktop::send_hotkey(HotkeyState state) {
  run_on_ui_thread([this, state] {
    if (m_hotkey_handler) m_hotkey_handler(state);
  });
  if (!m_ui_thread.joinable()) run_pending();
}

CloseReply RecordingDesktop::send_window_event(WindowEvent event) {
  return m_window_handler ? m_window_handler("panel", event) : CloseReply::allow;
}

void RecordingDesktop::click_tray(const TrayEvent& event) {
  std::function<void(const TrayEvent&)> handler;
  {
    std::lock_guard lock(m_facilities->tray.m_mutex);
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
    std::unique_lock lock(m_mutex);
    while (!has_answer()) m_changed.wait_for(lock, std::chrono::milliseconds(1));
  } else {
    call();
    while (!has_answer()) {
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
    work.swap(m_ui_queue);
  }
  for (auto& item : work) item();
  return work.size();
}

void RecordingDesktop::run_until_idle() {
  for (;;) {
    if (run_pending() > 0) continue;
    std::unique_lock lock(m_mutex);
    if (m_ui_queue.empty() && m_background_running == 0) return;
    m_changed.wait_for(lock, std::chrono::milliseconds(1));
  }
}

void RecordingDesktop::start_ui_thread() {
  if (m_ui_thread.joinable()) return;
  m_ui_thread_stop = false;
  m_ui_thread = std::thread([this] {
    std::unique_lock lock(m_mutex);
    // Before any queued work runs, which may make UI-thread requests.
    m_ui_thread_check.adopt_calling_thread();
    for (;;) {
      m_changed.wait(lock, [&] { return m_ui_thread_stop || !m_ui_queue.empty(); });
      if (m_ui_thread_stop) return;
      auto work = std::move(m_ui_queue.front());
      m_ui_queue.pop_front();
      lock.unlock();
      work();
      lock.lock();
      m_changed.notify_all();
    }
  });
}

void RecordingDesktop::stop_ui_thread() {
  if (!m_ui_thread.joinable()) return;
  {
    std::lock_guard lock(m_mutex);
    m_ui_thread_stop = true;
  }
  m_changed.notify_all();
  m_ui_thread.join();
  m_ui_thread_check.adopt_calling_thread();
}

// ---------------------------------------------------------------- what happened

void RecordingDesktop::record(std::string line) {
  std::function<void()> action;
  {
    std::lock_guard lock(m_mutex);
    if (auto hook = m_hooks.find(line); hook != m_hooks.end()) {
      action = std::move(hook->second);
      m_hooks.erase(hook);
    }
    m_log.push_back(std::move(line));
  }
  m_changed.notify_all();
  if (action) action();
}

void RecordingDesktop::when_recorded(std::string line, std::function<void()> action) {
  std::lock_guard lock(m_mutex);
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
  return text_of(m_facilities->clipboard.contents);
}

ClipboardContents RecordingDesktop::clipboard_contents() const {
  std::lock_guard lock(m_facilities->clipboard.m_mutex);
  return m_facilities->clipboard.contents;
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
  return m_facilities->quit_status;
}

}  // namespace charvex::platform
