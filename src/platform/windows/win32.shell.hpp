#pragma once
// The Windows desktop: a Win32 message loop on the UI thread runs the panel window, the
// hotkey, the tray and the clipboard; a message-only window carries work posted from
// other threads into that loop.
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/desktop.hpp"
#include "platform/windows/win32.focus.hpp"
#include "platform/windows/win32.hotkey.hpp"
#include "platform/windows/win32.include.hpp"
#include "platform/windows/win32.instance.hpp"
#include "platform/windows/win32.panel_view.hpp"
#include "platform/windows/win32.screen.hpp"
#include "platform/windows/win32.tray.hpp"
#include "platform/windows/win32.window.hpp"
#include "platform/ui_thread_check.hpp"
#include "platform/worker_pool.hpp"

namespace charvex::windows_desktop {

// The first of the user's display languages, the one Windows itself shows, as a CLDR
// locale id ("en_GB", "zh_Hant_TW"); empty when Windows names none.
std::string preferred_ui_locale();

class Win32Shell final : public platform::Shell {
 public:
  // On the thread that will run the event loop.
  static Result<std::unique_ptr<Win32Shell>> create(platform::ShellConfig config);
  ~Win32Shell() override;
  Win32Shell(const Win32Shell&) = delete;
  Win32Shell& operator=(const Win32Shell&) = delete;

  platform::Window* panel() override;
  platform::Screen& screen() override;
  platform::HotkeyFacility& hotkeys() override;
  platform::Tray& tray() override;
  platform::Clipboard& clipboard() override { return *m_clipboard; }
  std::unique_ptr<platform::KeyboardSynthesiser> create_synthesiser() override;
  std::optional<platform::WindowClass> focused_window_class() override;
  platform::FocusState focus_state(const std::optional<platform::FocusTarget>& asked) override;
  std::optional<platform::FocusTarget> last_active_window() override;
  Status activate_window(const platform::FocusTarget& window) override;
  platform::ProcessRights process_rights(std::uint64_t process) override;
  platform::ProcessRights own_rights() override;
  Status emit(std::string_view event, std::string_view payload_json) override;
  Status notify(const platform::Notification& notification) override;
  void run_on_ui_thread(std::function<void()> work) override;
  void run_in_background(std::function<void()> work) override;
  Result<std::filesystem::path> config_folder() override;
  std::string user_locale() override;
  Status quit(int status) override;
  void set_hotkey_handler(std::function<void(platform::HotkeyState)> handler) override;
  void set_window_event_handler(
      std::function<platform::CloseReply(std::string_view, platform::WindowEvent)> handler)
      override;
  void set_command_handler(platform::CommandHandler handler) override;
  void set_view_lost_handler(std::function<void(const std::string&)> handler) override;

  int run(std::function<Status()> set_up) override;

 private:
  explicit Win32Shell(platform::ShellConfig config);
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void drain_ui_queue();
  // Ends the program at start-up with the one fatal message, also shown in a message box.
  void fail_start(const std::string& error);
  Status create_panel();
  void report_hotkey(platform::HotkeyState state);
  platform::CloseReply report_window_event(platform::WindowEvent event);
  // UI thread: the view's page failed and could not be brought back.
  void report_view_lost();
  void forward_command(const std::string& name, const std::string& args,
                       std::function<void(platform::CommandReply)> reply);

  const platform::ShellConfig m_config;
  DWORD m_ui_thread = 0;
  platform::UiThreadCheck m_ui_thread_check;  // the same thread, for debug builds
  HWND m_messages = nullptr;  // the message-only window of the UI queue
  InstanceMarker m_instance;
  std::unique_ptr<ForegroundTracker> m_foreground;
  Win32Screen m_screen;
  std::unique_ptr<Win32Hotkeys> m_hotkeys;
  std::unique_ptr<Win32Tray> m_tray;
  std::unique_ptr<platform::Clipboard> m_clipboard;
  HICON m_icon = nullptr;
  std::unique_ptr<Win32PanelWindow> m_panel;
  std::unique_ptr<PanelView> m_view;

  std::mutex m_queue_mutex;
  std::deque<std::function<void()>> m_queue;  // guarded by m_queue_mutex
  bool m_drain_posted = false;                // guarded by m_queue_mutex

  std::function<void(platform::HotkeyState)> m_hotkey_handler;
  std::function<platform::CloseReply(std::string_view, platform::WindowEvent)> m_window_handler;
  platform::CommandHandler m_command_handler;
  std::function<void(const std::string&)> m_view_lost_handler;
  // Set by quit(), which may come from any thread.
  std::atomic<bool> m_quit_requested = false;
  std::atomic<int> m_status = 0;
  // Last, so that it is joined before anything its work may reach is destroyed.
  platform::WorkerPool m_pool;
};

}  // namespace charvex::windows_desktop
