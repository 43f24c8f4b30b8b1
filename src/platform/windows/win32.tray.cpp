#include "platform/windows/win32.tray.hpp"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <string>

#include "platform/windows/win32.errors.hpp"
#include "platform/windows/win32.message_window.hpp"

namespace charvex::windows_desktop {
namespace {

constexpr wchar_t window_class[] = L"CharvexTray";
constexpr UINT icon_id = 1;
constexpr UINT callback_message = WM_APP + 1;
// The icon's resource id in the executable (charvex.rc).
constexpr WORD icon_resource = 1;
// A taskbar that is not ready at sign-in usually is within seconds; after a minute, only
// its creation (TaskbarCreated) adds the icon.
constexpr UINT_PTR retry_timer = 1;
constexpr UINT retry_interval_ms = 2000;
constexpr int retry_count = 30;

NOTIFYICONDATAW icon_data(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = icon_id;
  return data;
}

// The fixed-size text fields of NOTIFYICONDATAW (szTip 128 units, szInfoTitle 64, szInfo
// 256, each with the terminator): a longer text is cut, never in a surrogate pair.
template <std::size_t size>
void copy_text(wchar_t (&field)[size], const std::string& utf8) {
  const std::wstring text = to_utf16(utf8);
  std::size_t length = std::min(text.size(), size - 1);
  if (length > 0 && length < text.size() && text[length - 1] >= 0xD800 && text[length - 1] < 0xDC00)
    --length;
  std::copy_n(text.data(), length, field);
  field[length] = L'\0';
}

void copy_tooltip(NOTIFYICONDATAW& data, const std::string& tooltip) { copy_text(data.szTip, tooltip); }

platform::TrayEvent click(platform::MouseButton button, platform::ButtonState state) {
  return {platform::TrayEvent::Kind::click, button, state};
}

platform::TrayEvent double_click(platform::MouseButton button) {
  return {platform::TrayEvent::Kind::double_click, button, platform::ButtonState::down};
}

}  // namespace

Result<HICON> icon_from_png(std::span<const unsigned char> png, int size) {
  // Icon resources may hold PNG images; the system decodes them here.
  if (!png.empty()) {
    HICON icon = CreateIconFromResourceEx(const_cast<PBYTE>(png.data()),
                                          static_cast<DWORD>(png.size()), TRUE, 0x00030000, size,
                                          size, LR_DEFAULTCOLOR);
    if (icon != nullptr) return icon;
  }
  HANDLE own = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(icon_resource), IMAGE_ICON,
                          size, size, LR_DEFAULTCOLOR);
  if (own != nullptr) return static_cast<HICON>(own);
  return Error{"cannot make an icon of the image: " + win32_message(GetLastError())};
}

Result<std::unique_ptr<Win32Tray>> Win32Tray::create(NotifyIconCall notify_icon) {
  if (!notify_icon) notify_icon = [](DWORD message, NOTIFYICONDATAW* data) { return Shell_NotifyIconW(message, data); };
  std::unique_ptr<Win32Tray> tray(new Win32Tray(nullptr, std::move(notify_icon)));
  auto window = create_message_window(window_class, &Win32Tray::window_proc, tray.get(),
                                      WindowKind::hidden_top_level);
  if (!window) return Error{"cannot create the tray window: " + window.error()};
  tray->m_window = *window;
  tray->m_taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  return tray;
}

Win32Tray::Win32Tray(HWND window, NotifyIconCall notify_icon)
    : m_window(window), m_notify_icon(std::move(notify_icon)) {}

Win32Tray::~Win32Tray() {
  remove();
  if (m_icon != nullptr) DestroyIcon(m_icon);
  if (m_window != nullptr) {
    SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    DestroyWindow(m_window);
  }
}

void Win32Tray::remove() {
  if (m_retries_left > 0) KillTimer(m_window, retry_timer);
  m_retries_left = 0;
  delete_icon();
}

void Win32Tray::delete_icon() {
  if (!m_added) return;
  NOTIFYICONDATAW data = icon_data(m_window);
  m_notify_icon(NIM_DELETE, &data);
  m_added = false;
}

Status Win32Tray::build(platform::TrayIconSpec spec) {
  auto icon = icon_from_png(spec.png, 32);
  if (!icon) return Error{icon.error()};
  if (m_icon != nullptr) DestroyIcon(m_icon);
  m_icon = *icon;
  m_spec = std::move(spec);
  m_built = true;
  try_add();
  if (!m_added) {
    m_retries_left = retry_count;
    if (SetTimer(m_window, retry_timer, retry_interval_ms, nullptr) == 0) m_retries_left = 0;
  }
  return {};
}

void Win32Tray::try_add() {
  // An icon that is in the notification area counts as shown, even if the version 4
  // behaviour was refused.
  (void)add_icon();
  report_shown(m_added);
  if (!m_added) return;
  if (m_retries_left > 0) KillTimer(m_window, retry_timer);
  m_retries_left = 0;
}

void Win32Tray::on_retry_timer() {
  if (m_added || --m_retries_left <= 0) {
    KillTimer(m_window, retry_timer);
    m_retries_left = 0;
  }
  if (!m_added) try_add();
}

void Win32Tray::report_shown(bool shown) {
  if (m_reported_shown == shown) return;
  m_reported_shown = shown;
  if (m_spec.on_shown) m_spec.on_shown(shown);
}

Status Win32Tray::notify(const platform::Notification& notification) {
  if (!m_added) return Error{"the tray icon is not in the notification area"};
  NOTIFYICONDATAW data = icon_data(m_window);
  data.uFlags = NIF_INFO;
  copy_text(data.szInfoTitle, notification.title);
  copy_text(data.szInfo, notification.body);
  data.dwInfoFlags =
      notification.severity == platform::Notification::Severity::error ? NIIF_ERROR : NIIF_WARNING;
  if (!m_notify_icon(NIM_MODIFY, &data)) return win32_error("Shell_NotifyIconW (balloon)");
  return {};
}

Status Win32Tray::add_icon() {
  delete_icon();
  NOTIFYICONDATAW data = icon_data(m_window);
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = callback_message;
  data.hIcon = m_icon;
  copy_tooltip(data, m_spec.tooltip);
  if (!m_notify_icon(NIM_ADD, &data)) return win32_error("Shell_NotifyIconW (add)");
  m_added = true;
  // Version 4: the anchor point comes with every event, the menu is asked for with
  // WM_CONTEXTMENU, and a selection with NIN_SELECT.
  data.uVersion = NOTIFYICON_VERSION_4;
  if (!m_notify_icon(NIM_SETVERSION, &data)) return win32_error("Shell_NotifyIconW (version)");
  return {};
}

Status Win32Tray::set_checked(const std::string& id, bool checked) {
  // The menu is made afresh at every opening, from the spec.
  for (auto& item : m_spec.menu) {
    if (item.id == id && item.checked) item.checked = checked;
  }
  return {};
}

Status Win32Tray::set_tooltip(const std::string& tooltip) {
  m_spec.tooltip = tooltip;
  if (!m_added) return {};
  NOTIFYICONDATAW data = icon_data(m_window);
  data.uFlags = NIF_TIP | NIF_SHOWTIP;
  copy_tooltip(data, tooltip);
  if (!m_notify_icon(NIM_MODIFY, &data)) return win32_error("Shell_NotifyIconW (modify)");
  return {};
}

void Win32Tray::on_notification(UINT event, POINT anchor) {
  using platform::ButtonState;
  using platform::MouseButton;
  std::optional<platform::TrayEvent> mouse;
  switch (event) {
    case WM_LBUTTONDOWN: mouse = click(MouseButton::left, ButtonState::down); break;
    case WM_LBUTTONUP: mouse = click(MouseButton::left, ButtonState::up); break;
    case WM_RBUTTONDOWN: mouse = click(MouseButton::right, ButtonState::down); break;
    case WM_RBUTTONUP: mouse = click(MouseButton::right, ButtonState::up); break;
    case WM_MBUTTONDOWN: mouse = click(MouseButton::middle, ButtonState::down); break;
    case WM_MBUTTONUP: mouse = click(MouseButton::middle, ButtonState::up); break;
    case WM_LBUTTONDBLCLK: mouse = double_click(MouseButton::left); break;
    case WM_RBUTTONDBLCLK: mouse = double_click(MouseButton::right); break;
    case WM_MBUTTONDBLCLK: mouse = double_click(MouseButton::middle); break;
    case WM_MOUSEMOVE: mouse = platform::TrayEvent{platform::TrayEvent::Kind::move}; break;
    case NIN_POPUPOPEN: mouse = platform::TrayEvent{platform::TrayEvent::Kind::enter}; break;
    case NIN_POPUPCLOSE: mouse = platform::TrayEvent{platform::TrayEvent::Kind::leave}; break;
    case WM_CONTEXTMENU:
      // The shell's own "menu please" after a right click (or Shift+F10 on the icon).
      if (!m_spec.menu.empty()) show_menu(anchor);
      return;
    case NIN_SELECT:
    case NIN_KEYSELECT:
      // A selection follows the left button's release, already reported as a click.
      if (m_spec.menu_on_left_click && !m_spec.menu.empty()) show_menu(anchor);
      return;
    default: return;
  }
  if (mouse && m_spec.on_tray_event) m_spec.on_tray_event(*mouse);
}

void Win32Tray::show_menu(POINT anchor) {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  for (std::size_t i = 0; i < m_spec.menu.size(); ++i) {
    const platform::TrayMenuItem& item = m_spec.menu[i];
    const std::wstring text = to_utf16(item.text);
    const UINT check = item.checked.value_or(false) ? MF_CHECKED : MF_UNCHECKED;
    AppendMenuW(menu, MF_STRING | check | (item.enabled ? 0U : MF_GRAYED), i + 1, text.c_str());
  }
  // The menu closes on a click elsewhere only while its owner is the foreground window;
  // the WM_NULL afterwards lets the menu's own message loop finish cleanly.
  SetForegroundWindow(m_window);
  const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  const int chosen = static_cast<int>(TrackPopupMenuEx(
      menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN | align, anchor.x,
      anchor.y, m_window, nullptr));
  PostMessageW(m_window, WM_NULL, 0, 0);
  DestroyMenu(menu);
  if (chosen <= 0 || static_cast<std::size_t>(chosen) > m_spec.menu.size()) return;
  if (m_spec.on_menu_event) m_spec.on_menu_event(m_spec.menu[static_cast<std::size_t>(chosen) - 1].id);
}

LRESULT CALLBACK Win32Tray::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  store_window_owner(window, message, lparam);
  auto* self = window_owner<Win32Tray>(window);
  if (self != nullptr) {
    if (message == callback_message) {
      // Version 4: the event in the low word of lparam, the anchor in wparam.
      const POINT anchor{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)};
      self->on_notification(LOWORD(lparam), anchor);
      return 0;
    }
    if (message == self->m_taskbar_created && message != 0) {
      // A new taskbar has none of the old one's icons; one that was never added comes too.
      if (self->m_built) self->try_add();
      return 0;
    }
    if (message == WM_TIMER && wparam == retry_timer) {
      self->on_retry_timer();
      return 0;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace charvex::windows_desktop
