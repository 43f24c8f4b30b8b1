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

NOTIFYICONDATAW icon_data(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = icon_id;
  return data;
}

void copy_tooltip(NOTIFYICONDATAW& data, const std::string& tooltip) {
  const std::wstring text = to_utf16(tooltip);
  // szTip holds 128 units with the terminator; a longer tooltip is cut.
  const std::size_t length = std::min(text.size(), std::size(data.szTip) - 1);
  std::copy_n(text.data(), length, data.szTip);
  data.szTip[length] = L'\0';
}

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

Result<std::unique_ptr<Win32Tray>> Win32Tray::create() {
  std::unique_ptr<Win32Tray> tray(new Win32Tray(nullptr));
  auto window = create_message_window(window_class, &Win32Tray::window_proc, tray.get(),
                                      WindowKind::hidden_top_level);
  if (!window) return Error{"cannot create the tray window: " + window.error()};
  tray->m_window = *window;
  tray->m_taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  return tray;
}

Win32Tray::Win32Tray(HWND window) : m_window(window) {}

Win32Tray::~Win32Tray() {
  remove();
  if (m_icon != nullptr) DestroyIcon(m_icon);
  if (m_window != nullptr) {
    SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    DestroyWindow(m_window);
  }
}

void Win32Tray::remove() {
  if (!m_added) return;
  NOTIFYICONDATAW data = icon_data(m_window);
  Shell_NotifyIconW(NIM_DELETE, &data);
  m_added = false;
}

Status Win32Tray::build(platform::TrayIconSpec spec) {
  auto icon = icon_from_png(spec.png, 32);
  if (!icon) return Error{icon.error()};
  if (m_icon != nullptr) DestroyIcon(m_icon);
  m_icon = *icon;
  m_spec = std::move(spec);
  return add_icon();
}

Status Win32Tray::add_icon() {
  remove();
  NOTIFYICONDATAW data = icon_data(m_window);
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = callback_message;
  data.hIcon = m_icon;
  copy_tooltip(data, m_spec.tooltip);
  if (!Shell_NotifyIconW(NIM_ADD, &data)) return win32_error("Shell_NotifyIconW (add)");
  m_added = true;
  // Version 4: the anchor point comes with every event, the menu is asked for with
  // WM_CONTEXTMENU, and a selection with NIN_SELECT.
  data.uVersion = NOTIFYICON_VERSION_4;
  if (!Shell_NotifyIconW(NIM_SETVERSION, &data)) return win32_error("Shell_NotifyIconW (version)");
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
  if (!Shell_NotifyIconW(NIM_MODIFY, &data)) return win32_error("Shell_NotifyIconW (modify)");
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
      if (self->m_added) (void)self->add_icon();
      return 0;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace charvex::windows_desktop
