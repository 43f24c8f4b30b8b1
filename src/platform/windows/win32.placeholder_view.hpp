#pragma once
// What the panel shows in a build without the WebView2 SDK: a plain child window that says so.
// It is no stand-in for the page's behaviour beyond one key: Escape asks for "close"
// through the command channel, so that opening and closing the panel can be exercised.
#include <memory>
#include <string>
#include <string_view>

#include "platform/desktop.hpp"
#include "platform/windows/win32.include.hpp"
#include "platform/windows/win32.panel_view.hpp"

namespace charvex::windows_desktop {

class PlaceholderView final : public PanelView {
 public:
  static Result<std::unique_ptr<PlaceholderView>> create(HWND parent,
                                                         platform::CommandHandler on_command);
  ~PlaceholderView() override;
  PlaceholderView(const PlaceholderView&) = delete;
  PlaceholderView& operator=(const PlaceholderView&) = delete;

  HWND handle() const override { return m_window; }
  // Shows the name of the last event; there is no page to hear it.
  Status emit(std::string_view event, std::string_view payload_json) override;

 private:
  explicit PlaceholderView(platform::CommandHandler on_command);
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void paint();

  HWND m_window = nullptr;
  platform::CommandHandler m_on_command;
  std::wstring m_last_event;
  unsigned m_events = 0;
};

}  // namespace charvex::windows_desktop
