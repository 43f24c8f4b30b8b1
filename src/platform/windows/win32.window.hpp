#pragma once
// The panel: a borderless popup tool window (no taskbar button), always on top, with
// rounded corners cut by a window region and the system's drop shadow. Created hidden
// once and never destroyed; sized in logical pixels times the monitor's scale. Every
// request runs on the UI thread.
#include <functional>
#include <memory>
#include <string>

#include "platform/desktop.hpp"
#include "platform/windows/win32.include.hpp"

namespace charvex::windows_desktop {

struct PanelLook {
  std::wstring title;
  int width = 0;   // logical pixels
  int height = 0;
  int corner_radius = 0;  // logical pixels, matching the page's own rounded panel
  HICON icon = nullptr;   // the window's icon, owned by the caller
};

class Win32PanelWindow final : public platform::Window {
 public:
  // `on_event` receives the window's close requests and focus losses.
  using EventSink = std::function<platform::CloseReply(platform::WindowEvent)>;

  static Result<std::unique_ptr<Win32PanelWindow>> create(const PanelLook& look, EventSink on_event);
  ~Win32PanelWindow() override;
  Win32PanelWindow(const Win32PanelWindow&) = delete;
  Win32PanelWindow& operator=(const Win32PanelWindow&) = delete;

  HWND handle() const { return m_window; }
  // The child that fills the panel and takes the keyboard focus when the panel has it.
  void set_content(HWND child);
  // Where a non-focusable panel hands the front when it is activated all the same: a click
  // in the web view's windows, which belong to another process, activates the panel
  // whatever its style says. The function names the window the user works in, or nothing.
  void set_hand_back(std::function<HWND()> window_to_front);
  // Called after every move of the panel on the screen.
  void set_move_sink(std::function<void()> on_moved) { m_on_moved = std::move(on_moved); }

  Result<bool> is_visible() override;
  Result<platform::WindowSize> outer_size() override;
  Status set_position(IntPoint position) override;
  Status show() override;
  Status hide() override;
  Status give_focus() override;
  Status set_focusable(bool focusable) override;

 private:
  Win32PanelWindow(const PanelLook& look, EventSink on_event);
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam);
  // Sizes the window and its region for the given DPI, keeping the top-left corner.
  void apply_scale(UINT dpi);
  void check_focus_lost();
  void hand_back_front();
  bool bring_to_front();

  HWND m_window = nullptr;
  HWND m_content = nullptr;
  PanelLook m_look;
  EventSink m_on_event;
  std::function<HWND()> m_hand_back;
  std::function<void()> m_on_moved;
  bool m_focusable = true;
};

}  // namespace charvex::windows_desktop
