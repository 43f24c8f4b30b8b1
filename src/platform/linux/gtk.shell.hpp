#pragma once
// The Linux desktop: GTK 3 on X11 runs the event loop, the panel window and its WebKitGTK
// page; X11 carries the hotkey and the keyboard synthesis; D-Bus the tray.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <gtk/gtk.h>

#include "platform/desktop.hpp"
#include <atomic>

#include "platform/linux/gdk.screen.hpp"
#include "platform/linux/gio.notifications.hpp"
#include "platform/linux/gtk.window.hpp"
#include "platform/linux/portal.remote_desktop.hpp"
#include "platform/linux/session_choice.hpp"
#include "platform/linux/wl.virtual_keyboard.hpp"
#include "platform/linux/wkg.webview.hpp"
#include "platform/ui_thread_check.hpp"
#include "platform/worker_pool.hpp"
#include "platform/linux/x11.hotkey.hpp"

namespace charvex::linux_desktop {

class GtkShell final : public platform::Shell {
 public:
  // After gtk_init on an X11 display; `choice` says which channel carries each facility.
  GtkShell(GdkDisplay* display, platform::ShellConfig config, SessionChoice choice = {});
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  platform::Window* panel() override;
  platform::Screen& screen() override;
  platform::HotkeyFacility& hotkeys() override;
  platform::Tray& tray() override;
  platform::Clipboard& clipboard() override { return *m_clipboard; }
  platform::Clipboard* primary_selection() override { return m_primary.get(); }
  std::optional<platform::WindowClass> focused_window_class() override;
  platform::FocusState focus_state(const std::optional<platform::FocusTarget>& asked) override;
  std::unique_ptr<platform::KeyboardSynthesiser> create_synthesiser() override;
  Status emit(std::string_view event, std::string_view payload_json) override;
  Status notify(const platform::Notification& notification) override;
  void run_on_ui_thread(std::function<void()> work) override;
  void run_in_background(std::function<void()> work) override;
  Result<std::optional<std::vector<CodeRange>>> font_coverage() override;
  Result<std::filesystem::path> config_folder() override;
  std::string user_locale() override;
  std::vector<platform::FacilityChannel> facility_channels() override { return describe(m_choice); }
  Status quit(int status) override;
  void set_hotkey_handler(std::function<void(platform::HotkeyState)> handler) override;
  void set_window_event_handler(
      std::function<platform::CloseReply(std::string_view, platform::WindowEvent)> handler)
      override;
  void set_command_handler(platform::CommandHandler handler) override;
  void set_view_lost_handler(std::function<void(const std::string&)> handler) override;

  int run(std::function<Status()> set_up) override;

 private:
  // Any thread: the question's answer, asked on the UI thread; `unknown` when it does not
  // come in time.
  template <typename Answer>
  Answer ask_ui_thread(std::function<Answer()> question, Answer unknown);
  static gboolean drain_ui_queue(gpointer self);
  Status create_panel();
  static gboolean trim_heap(gpointer self);
  void report_hotkey(platform::HotkeyState state);
  platform::CloseReply report_window_event(platform::WindowEvent event);
  void forward_command(const std::string& name, const std::string& args,
                       std::function<void(platform::CommandReply)> reply);

  // The thread that made the shell: the one that runs the event loop.
  platform::UiThreadCheck m_ui_thread;
  platform::ShellConfig m_config;
  GdkScreenQueries m_screen;
  std::unique_ptr<platform::HotkeyFacility> m_hotkeys;
  std::unique_ptr<platform::Tray> m_tray;
  std::unique_ptr<Notifications> m_notifications;
  std::unique_ptr<platform::Clipboard> m_clipboard;
  std::unique_ptr<platform::Clipboard> m_primary;
  SessionChoice m_choice;
  std::shared_ptr<WlKeyboardDevice> m_wl_keyboard;  // where typing goes through it
  // The remote-control portal's keyboard, made at the first insertion that types through
  // it and kept (the user allowed it once); behind its mutex, for the insertion workers.
  std::mutex m_portal_keyboard_mutex;
  std::shared_ptr<PortalKeyboard> m_portal_keyboard;
  std::unique_ptr<GtkPanelWindow> m_panel;
  std::unique_ptr<WebKitPanelView> m_view;
  bool m_panel_closed = false;
  guint m_trim_timer = 0;  // from the panel's hiding to the heap's trim

  std::mutex m_queue_mutex;
  std::deque<std::function<void()>> m_queue;  // guarded by m_queue_mutex
  bool m_drain_scheduled = false;             // guarded by m_queue_mutex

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

// Initialises GTK on X11 and builds the shell; the error names the display it could not open.
Result<std::unique_ptr<platform::Shell>> create_shell_on_x11(platform::ShellConfig config);

}  // namespace charvex::linux_desktop
