#pragma once
// The tray icon: Shell_NotifyIconW with the version 4 behaviour, owned by a hidden
// top-level window of the UI thread, with a popup menu opened on WM_CONTEXTMENU, and the
// balloons of the program's notifications.
//
// At sign-in a program may start before the taskbar can take icons, and Shell_NotifyIconW
// then fails: the add is tried again every 2 s for a minute, and again whenever the
// taskbar is created (Explorer started or restarted), also when no add has worked yet.
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "platform/desktop.hpp"
#include "platform/windows/win32.include.hpp"
// After windows.h, which it needs.
#include <shellapi.h>

namespace charvex::windows_desktop {

// Shell_NotifyIconW's signature. The facility tests put a stand-in before the real call to
// record what is asked and to refuse adds as a taskbar that is not ready does.
using NotifyIconCall = std::function<BOOL(DWORD message, NOTIFYICONDATAW* data)>;

class Win32Tray final : public platform::Tray {
 public:
  // On the UI thread. Without a call, Shell_NotifyIconW itself.
  static Result<std::unique_ptr<Win32Tray>> create(NotifyIconCall notify_icon = nullptr);
  // Takes the icon down.
  ~Win32Tray() override;
  Win32Tray(const Win32Tray&) = delete;
  Win32Tray& operator=(const Win32Tray&) = delete;

  // Fails only when the icon's image cannot be made; an icon that the taskbar does not take
  // yet is added later, and the spec's on_shown tells when.
  Status build(platform::TrayIconSpec spec) override;
  Status set_tooltip(const std::string& tooltip) override;
  Status set_checked(const std::string& id, bool checked) override;
  // Takes the icon out of the notification area (at the end of the event loop).
  void remove();
  // A balloon from the icon. Fails without an icon in the notification area.
  Status notify(const platform::Notification& notification);
  // The window that owns the icon and receives the taskbar's messages.
  HWND handle() const { return m_window; }

 private:
  explicit Win32Tray(HWND window, NotifyIconCall notify_icon);
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void on_notification(UINT event, POINT anchor);
  void show_menu(POINT anchor);
  Status add_icon();
  void delete_icon();
  // Adds the icon unless it is there; tells the application when that changes.
  void try_add();
  void on_retry_timer();
  void report_shown(bool shown);

  HWND m_window;
  NotifyIconCall m_notify_icon;
  UINT m_taskbar_created = 0;
  HICON m_icon = nullptr;
  bool m_built = false;
  bool m_added = false;
  int m_retries_left = 0;
  std::optional<bool> m_reported_shown;
  platform::TrayIconSpec m_spec;
};

// The icon of a PNG image (32 x 32), or of the executable's own icon resource when the
// system cannot decode the image.
Result<HICON> icon_from_png(std::span<const unsigned char> png, int size);

}  // namespace charvex::windows_desktop
