#pragma once
// The panel's page in WebView2. The page's files and the bridge's transport are served
// from the program on a private origin (wv2.bridge.hpp) through WebResourceRequested; the
// page's calls arrive as web messages and are answered one by one with web messages, and
// so are the backend's events. The view stays on its own origin: every other navigation,
// every new window and every drop is refused, and messages from elsewhere go unanswered.
//
// A view whose page process died is reloaded, and one whose browser process died is made
// again from a new environment, with the same page and bridge; both count against one
// restart limit, past which the page stays empty until the panel next opens.
#include <memory>
#include <string>

#include "core/restart_limit.hpp"
#include "platform/desktop.hpp"
#include "platform/windows/win32.panel_view.hpp"
#include "platform/windows/wv2.com.hpp"

namespace charvex::windows_desktop {

class WebView2PanelView final : public PanelView {
 public:
  // Creates the host window and starts the environment; the page loads once the runtime
  // has made the controller. Fails at once when there is no runtime.
  static Result<std::unique_ptr<WebView2PanelView>> create(HWND parent,
                                                           const platform::ShellConfig& config,
                                                           platform::CommandHandler on_command,
                                                           ViewFailureSink on_failure);
  ~WebView2PanelView() override;
  WebView2PanelView(const WebView2PanelView&) = delete;
  WebView2PanelView& operator=(const WebView2PanelView&) = delete;

  HWND handle() const override { return m_host; }
  Status emit(std::string_view event, std::string_view payload_json) override;
  void parent_moved() override;

 private:
  WebView2PanelView(const platform::ShellConfig& config, platform::CommandHandler on_command,
                    ViewFailureSink on_failure);
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  Status start_environment();
  void fail(const std::string& error);
  void on_environment(Result<ComRef<ICoreWebView2Environment>> environment);
  void on_controller(HRESULT result, ICoreWebView2Controller* controller);
  Status configure();
  Status lock_down(ICoreWebView2Settings* settings);
  Status add_handlers();
  void fit_bounds();
  void paint_background(HDC context);

  // After a process of the view failed, on a later turn of the loop than its event.
  void recover(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  void restart();
  void close_view();
  void lose();

  HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT receive(ICoreWebView2WebMessageReceivedEventArgs* args);
  void post(const std::string& json);

  platform::ShellConfig m_config;
  platform::CommandHandler m_on_command;
  ViewFailureSink m_on_failure;
  HWND m_host = nullptr;
  HBRUSH m_background = nullptr;  // the page's colour, until the page paints
  std::wstring m_user_data;
  ComRef<ICoreWebView2Environment> m_environment;
  ComRef<ICoreWebView2Controller> m_controller;
  ComRef<ICoreWebView2> m_webview;
  // Replies and completions that arrive after the view is gone find this expired.
  std::shared_ptr<char> m_alive = std::make_shared<char>();
  // Views made and pages loaded so far: the completions and events of an earlier view,
  // and the replies to calls of an earlier page, are dropped (a new page numbers its
  // calls from the start again).
  unsigned m_views = 0;
  unsigned m_pages = 0;
  bool m_shown = false;   // a view was made once: later failures are no failure to start
  bool m_failed = false;
  bool m_lost = false;    // past the restart limit: no view until the panel next opens
  RestartLimit m_restarts = web_view_restart_limit();
};

}  // namespace charvex::windows_desktop
