/*
 * Runs the Windows side of the program: create() builds the message window, hotkeys, tray and
 * clipboard, then run() adds the panel with its view, queues the caller's set-up and turns the
 * message loop until a quit. Work for the UI thread enters through run_on_ui_thread(), which fills
 * a locked queue and posts a message that makes drain_ui_queue() empty it on the loop's thread.
 * Hotkey changes take that queue too, while window events and view commands go straight to the
 * installed handlers. quit() and fail_start() leave the exit status in m_status, which run()
 * returns.
 */
#include "platform/windows/win32.shell.hpp"

#include <shlobj.h>

#include <cstdio>
#include <string>

#include "core/locale_chain.hpp"
#include "platform/windows/win32.clipboard.hpp"
#include "platform/windows/win32.errors.hpp"
#include "platform/windows/win32.input.hpp"
#include "platform/windows/win32.message_window.hpp"

namespace charvex::windows_desktop {
namespace {

constexpr wchar_t window_class[] = L"CharvexShell";
// Values from WM_APP up are private to the window that receives them: the tray's window gives
// WM_APP + 1 another meaning without a clash.
constexpr UINT drain_message = WM_APP + 1;
constexpr UINT quit_message = WM_APP + 2;

// Searches are short and CPU-bound; a few threads let a new one start while an older one,
// which the page will drop anyway, is still running.
constexpr std::size_t pool_threads = 4;

// The radius of the page's own rounded panel (ui/style.css), in logical pixels.
constexpr int panel_corner_radius = 10;

// The manifest declares per-monitor (v2) awareness; this covers a program started without
// it. Some systems (wine 8) refuse the call: the manifest's setting, or the system's
// default, then stays, and only the placement on a scaled monitor can be off.
void become_dpi_aware() {
  using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  // Looked up at run time, because a direct import of a function that user32 lacks would keep the
  // program from starting at all.
  auto set_context = user32 != nullptr ? reinterpret_cast<SetContext>(reinterpret_cast<void*>(
                                             GetProcAddress(user32, "SetProcessDpiAwarenessContext")))
                                       : nullptr;
  if (set_context != nullptr && set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return;
  SetProcessDPIAware();
}

}  // namespace

// The members are initialised in the order of their declaration, so m_config already holds the
// moved configuration when the instance name is made from it. The constructing thread is recorded
// as the UI thread.
Win32Shell::Win32Shell(platform::ShellConfig config)
    : m_config(std::move(config)),
      m_ui_thread(GetCurrentThreadId()),
      m_instance(instance_mutex_name(m_config.identifier)),
      m_pool(pool_threads) {}

Result<std::unique_ptr<Win32Shell>> Win32Shell::create(platform::ShellConfig config) {
  // DPI awareness has to be settled before the process creates its first window.
  become_dpi_aware();
  // On the heap from the start: the window and the callbacks below keep this address, which stays
  // the same when the unique_ptr is moved out. On an early return the destructor runs on a
  // half-built shell, hence its null checks.
  std::unique_ptr<Win32Shell> shell(new Win32Shell(std::move(config)));
  auto messages = create_message_window(window_class, &Win32Shell::window_proc, shell.get(),
                                        WindowKind::message_only);
  if (!messages) return Error{"cannot create the message window: " + messages.error()};
  // Set before the hotkeys and the clipboard get callbacks that lead to run_on_ui_thread(). With a
  // null window, PostMessageW would post to the calling thread itself and window_proc would not
  // see the message.
  shell->m_messages = *messages;
  // From the start, so that the window the user works in is known when the tray is clicked.
  shell->m_foreground = std::make_unique<ForegroundTracker>();

  Win32Shell* self = shell.get();
  auto hotkeys = Win32Hotkeys::create([self](platform::HotkeyState state) { self->report_hotkey(state); });
  if (!hotkeys) return Error{hotkeys.error()};
  shell->m_hotkeys = std::move(*hotkeys);
  auto tray = Win32Tray::create();
  if (!tray) return Error{tray.error()};
  shell->m_tray = std::move(*tray);
  auto clipboard =
      create_win32_clipboard([self](std::function<void()> work) { self->run_on_ui_thread(std::move(work)); });
  if (!clipboard) return Error{clipboard.error()};
  shell->m_clipboard = std::move(*clipboard);
  return shell;
}

Win32Shell::~Win32Shell() {
  // The view goes before the panel whose window is its parent, and the icon only after the panel
  // that was given it.
  m_view.reset();
  m_panel.reset();
  m_tray.reset();
  if (m_icon != nullptr) DestroyIcon(m_icon);
  if (m_messages != nullptr) {
    // The owner is cleared first, so that messages sent during DestroyWindow get the default
    // treatment and do not reach a shell that is being destroyed.
    SetWindowLongPtrW(m_messages, GWLP_USERDATA, 0);
    DestroyWindow(m_messages);
  }
}

platform::Window* Win32Shell::panel() {
  m_ui_thread_check.check("Desktop::panel");
  // The object can outlive its window, so a panel without a handle counts as no panel. Callers
  // have to expect null, also before run() has created it.
  if (m_panel == nullptr || m_panel->handle() == nullptr)
    return nullptr;
  return m_panel.get();
}

platform::Screen& Win32Shell::screen() {
  m_ui_thread_check.check("Desktop::screen");
  return m_screen;
}

platform::HotkeyFacility& Win32Shell::hotkeys() {
  m_ui_thread_check.check("Desktop::hotkeys");
  return *m_hotkeys;
}

platform::Tray& Win32Shell::tray() {
  m_ui_thread_check.check("Desktop::tray");
  return *m_tray;
}

std::unique_ptr<platform::KeyboardSynthesiser> Win32Shell::create_synthesiser() {
  return create_win32_synthesiser();
}

std::optional<platform::WindowClass> Win32Shell::focused_window_class() {
  return foreground_window_class();
}

platform::FocusState Win32Shell::focus_state(const std::optional<platform::FocusTarget>& asked) {
  return foreground_focus_state(asked);
}

std::optional<platform::FocusTarget> Win32Shell::last_active_window() {
  return m_foreground->last_window();
}

Status Win32Shell::activate_window(const platform::FocusTarget& window) {
  // The qualified name picks the namespace's function; a plain activate_window would find this
  // method instead.
  return windows_desktop::activate_window(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window.window)));
}

platform::ProcessRights Win32Shell::process_rights(std::uint64_t process) {
  // Process ids are 32-bit values; a larger one names no process.
  if (process > MAXDWORD) return {};
  return windows_desktop::process_rights(static_cast<DWORD>(process));
}

platform::ProcessRights Win32Shell::own_rights() { return own_process_rights(); }

Status Win32Shell::emit(std::string_view event, std::string_view payload_json) {
  m_ui_thread_check.check("Desktop::emit");
  if (m_view == nullptr || panel() == nullptr)
    return Error{"the panel has no view"};
  return m_view->emit(event, payload_json);
}

Status Win32Shell::notify(const platform::Notification& notification) {
  m_ui_thread_check.check("Desktop::notify");
  return m_tray->notify(notification);
}

void Win32Shell::run_on_ui_thread(std::function<void()> work) {
  // One queue drained by one posted message keeps the work in the order it was posted,
  // also when it is posted from the UI thread itself.
  std::lock_guard lock(m_queue_mutex);
  m_queue.push_back(std::move(work));
  // One message serves the whole queue: three calls before the next drain post once. If posting
  // fails the flag stays false, so the work remains queued and the next call tries again.
  if (!m_drain_posted) m_drain_posted = PostMessageW(m_messages, drain_message, 0, 0) != FALSE;
}

void Win32Shell::drain_ui_queue() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(m_queue_mutex);
    // The work runs outside the lock, since it may call run_on_ui_thread() itself and the mutex is
    // not recursive. Clearing the flag together with the swap makes work added during the batch
    // post a new message for a later drain.
    batch.swap(m_queue);
    m_drain_posted = false;
  }
  for (auto& work : batch) work();
}

void Win32Shell::run_in_background(std::function<void()> work) { m_pool.post(std::move(work)); }

Result<std::filesystem::path> Win32Shell::config_folder() {
  wchar_t* folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder);
  if (FAILED(result)) {
    // The system asks for the buffer to be freed after a failure too; freeing null does nothing.
    CoTaskMemFree(folder);
    return hresult_error("the roaming application-data folder has no path", result);
  }
  std::filesystem::path path(folder);
  CoTaskMemFree(folder);
  // The path is only put together here; the folder may not exist yet.
  return path / to_utf16(m_config.identifier);
}

std::string preferred_ui_locale() {
  ULONG count = 0, size = 0;
  // The first call, without a buffer, only asks for the size in characters, including the
  // terminators.
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) {
    return {};
  }
  std::wstring names(size, L'\0');
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size) || count == 0) {
    return {};
  }
  std::string tag;
  // The buffer holds a list of null-terminated names with one more null at its end: for "de-DE"
  // and "en-US" that is 13 characters, and the loop stops at the sixth with "de-DE".
  for (const wchar_t c : names) {
    if (c == L'\0') break;
    if (c > 0x7F) return {};
    tag += static_cast<char>(c);
  }
  return cldr_locale_from_language_tag(tag);
}

std::string Win32Shell::user_locale() { return preferred_ui_locale(); }

Status Win32Shell::quit(int status) {
  // Stored before any quit message is posted, so run() finds the status when its loop ends.
  m_status = status;
  m_quit_requested = true;
  if (GetCurrentThreadId() == m_ui_thread) {
    PostQuitMessage(0);
    return {};
  }
  // PostQuitMessage ends the loop of the calling thread only, so another thread asks window_proc
  // to call it on the UI thread.
  if (!PostMessageW(m_messages, quit_message, 0, 0)) return win32_error("PostMessageW");
  return {};
}

void Win32Shell::set_hotkey_handler(std::function<void(platform::HotkeyState)> handler) {
  m_ui_thread_check.check("Desktop::set_hotkey_handler");
  // Handlers are kept without a lock because they are set and called on the UI thread only.
  m_hotkey_handler = std::move(handler);
}

void Win32Shell::set_window_event_handler(
    std::function<platform::CloseReply(std::string_view, platform::WindowEvent)> handler) {
  m_ui_thread_check.check("Desktop::set_window_event_handler");
  m_window_handler = std::move(handler);
}

void Win32Shell::set_command_handler(platform::CommandHandler handler) {
  m_ui_thread_check.check("Desktop::set_command_handler");
  m_command_handler = std::move(handler);
}

void Win32Shell::set_view_lost_handler(std::function<void(const std::string&)> handler) {
  m_ui_thread_check.check("Desktop::set_view_lost_handler");
  m_view_lost_handler = std::move(handler);
}

void Win32Shell::report_view_lost() {
  if (m_view_lost_handler) {
    m_view_lost_handler("the web view failed and could not be brought back");
  } else if (m_config.on_view_lost) {
    m_config.on_view_lost();
  }
}

void Win32Shell::report_hotkey(platform::HotkeyState state) {
  // Out of the hotkey window's procedure first: the handler shows and focuses windows,
  // which is better done from a plain turn of the loop.
  run_on_ui_thread([this, state] {
    // Tested when the queued work runs, so a handler replaced in the meantime is the one that is
    // called.
    if (m_hotkey_handler) m_hotkey_handler(state);
  });
}

platform::CloseReply Win32Shell::report_window_event(platform::WindowEvent event) {
  if (!m_window_handler) return platform::CloseReply::allow;
  return m_window_handler(m_config.panel_label, event);
}

void Win32Shell::forward_command(const std::string& name, const std::string& args,
                                 std::function<void(platform::CommandReply)> reply) {
  if (!m_command_handler) {
    // The raw string keeps its inner quotation marks, so the reply's text is a valid JSON string.
    reply({false, R"("no command handler is installed")"});
    return;
  }
  m_command_handler(name, args, std::move(reply));
}

Status Win32Shell::create_panel() {
  auto icon = icon_from_png(m_config.icon_png, 32);
  // An icon that cannot be made does not stop the start: m_icon stays null and the panel is
  // created without it.
  if (icon) m_icon = *icon;
  PanelLook look;
  look.title = to_utf16(m_config.panel_title);
  look.width = m_config.panel_width;
  look.height = m_config.panel_height;
  look.corner_radius = panel_corner_radius;
  look.icon = m_icon;
  auto panel = Win32PanelWindow::create(
      look, [this](platform::WindowEvent event) { return report_window_event(event); });
  if (!panel) return Error{"cannot create the panel window: " + panel.error()};
  m_panel = std::move(*panel);
  m_panel->set_hand_back([this] { return m_foreground->last_handle(); });
  // The application's own handler, once installed, hears of a lost view; before, the
  // configuration's.
  platform::ShellConfig view_config = m_config;
  view_config.on_view_lost = [this] { report_view_lost(); };
  // Failure has two ways out: an error returned here reaches fail_start() through run(), while one
  // reported through the last callback calls it directly.
  auto view = create_panel_view(
      m_panel->handle(), view_config,
      [this](const std::string& name, const std::string& args,
             std::function<void(platform::CommandReply)> reply) {
        forward_command(name, args, std::move(reply));
      },
      [this](const std::string& error) { fail_start(error); });
  if (!view) return Error{view.error()};
  m_view = std::move(*view);
  m_panel->set_content(m_view->handle());
  m_panel->set_move_sink([this] {
    // The destructor resets the view before the panel, so the panel may still report a move when
    // there is no view.
    if (m_view) m_view->parent_moved();
  });
  return {};
}

void Win32Shell::fail_start(const std::string& error) {
  const std::string message = "failed to start charvex: " + error;
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  // A windowed program's standard error is seen only when it is redirected.
  MessageBoxW(nullptr, to_utf16(message).c_str(), to_utf16(m_config.panel_title).c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  // The status travels in m_status, not in the argument of PostQuitMessage, which run() does not
  // read.
  m_status = 1;
  m_quit_requested = true;
  PostQuitMessage(0);
}

int Win32Shell::run(std::function<Status()> set_up) {
  m_ui_thread_check.check("Shell::run");
  if (Status created = create_panel(); !created) {
    fail_start(created.error());
    return m_status;
  }
  // Queued rather than called, so that set-up runs inside the loop, after any work posted earlier.
  // If it fails, fail_start() ends that loop and run() returns 1.
  run_on_ui_thread([this, set_up = std::move(set_up)] {
    if (Status ready = set_up(); !ready) fail_start(ready.error());
  });
  MSG message{};
  // GetMessageW returns 0 for WM_QUIT and -1 for an error; comparing with 0 ends the loop on both,
  // where a plain truth test would go on after -1.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // The icon leaves the notification area and the panel the screen before the process ends.
  if (m_tray != nullptr) m_tray->remove();
  if (m_panel != nullptr && m_panel->handle() != nullptr) (void)m_panel->hide();
  return m_status;
}

LRESULT CALLBACK Win32Shell::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  store_window_owner(window, message, lparam);
  auto* self = window_owner<Win32Shell>(window);
  if (self != nullptr) {
    if (message == drain_message) {
      self->drain_ui_queue();
      return 0;
    }
    if (message == quit_message) {
      PostQuitMessage(0);
      return 0;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

Result<std::unique_ptr<platform::Shell>> create_win32_shell(platform::ShellConfig config) {
  auto shell = Win32Shell::create(std::move(config));
  if (!shell) return Error{shell.error()};
  return std::unique_ptr<platform::Shell>(std::move(*shell));
}

}  // namespace charvex::windows_desktop

namespace charvex::platform {

Result<std::unique_ptr<Shell>> create_shell(ShellConfig config) {
  return windows_desktop::create_win32_shell(std::move(config));
}

}  // namespace charvex::platform
