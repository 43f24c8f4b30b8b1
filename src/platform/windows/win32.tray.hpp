#pragma once
// The tray icon: Shell_NotifyIconW with the version 4 behaviour, owned by a hidden
// top-level window of the UI thread, with a popup menu opened on WM_CONTEXTMENU.
// Added again when the taskbar is recreated (Explorer restarted).
#include <memory>
#include <span>

#include "platform/desktop.hpp"
#include "platform/windows/win32.include.hpp"

namespace charvex::windows_desktop {

class Win32Tray final : public platform::Tray {
 public:
  // On the UI thread.
  static Result<std::unique_ptr<Win32Tray>> create();
  // Takes the icon down.
  ~Win32Tray() override;
  Win32Tray(const Win32Tray&) = delete;
  Win32Tray& operator=(const Win32Tray&) = delete;

  Status build(platform::TrayIconSpec spec) override;
  Status set_tooltip(const std::string& tooltip) override;
  Status set_checked(const std::string& id, bool checked) override;
  // Takes the icon out of the notification area (at the end of the event loop).
  void remove();

 private:
  explicit Win32Tray(HWND window);
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void on_notification(UINT event, POINT anchor);
  void show_menu(POINT anchor);
  Status add_icon();

  HWND m_window;
  UINT m_taskbar_created = 0;
  HICON m_icon = nullptr;
  bool m_added = false;
  platform::TrayIconSpec m_spec;
};

// The icon of a PNG image (32 x 32), or of the executable's own icon resource when the
// system cannot decode the image.
Result<HICON> icon_from_png(std::span<const unsigned char> png, int size);

}  // namespace charvex::windows_desktop
