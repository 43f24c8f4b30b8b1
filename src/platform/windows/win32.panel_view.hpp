#pragma once
// What fills the panel window: the page's view (WebView2), or a placeholder in a build
// without the WebView2 SDK. The shell creates it once, with the panel, on the UI thread.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/desktop.hpp"
#include "platform/windows/win32.include.hpp"

namespace charvex::windows_desktop {

class PanelView {
 public:
  virtual ~PanelView() = default;
  // The child window that fills the panel and takes its keyboard focus.
  virtual HWND handle() const = 0;
  // Sends an event to the page.
  virtual Status emit(std::string_view event, std::string_view payload_json) = 0;
  // The panel moved on the screen: a view whose popups (menus, tooltips, the input
  // method's candidates) are placed by screen position hears of it.
  virtual void parent_moved() {}
};

// Receives a failure that the view meets after it was created (the webview environment
// failing to start): the program cannot go on without its page.
using ViewFailureSink = std::function<void(const std::string& error)>;

// Creates this build's view inside `parent`. `on_command` receives the page's calls.
// Implemented once per build: by the WebView2 view, or by the placeholder.
Result<std::unique_ptr<PanelView>> create_panel_view(HWND parent, const platform::ShellConfig& config,
                                                     platform::CommandHandler on_command,
                                                     ViewFailureSink on_failure);

}  // namespace charvex::windows_desktop
