#include "platform/windows/win32.window.hpp"

#include "platform/windows/win32.errors.hpp"
#include "platform/windows/win32.focus.hpp"
#include "platform/windows/win32.message_window.hpp"

namespace charvex::windows_desktop {
namespace {

constexpr wchar_t window_class[] = L"CharvexPanel";
// Posted to itself after a deactivation, so the focus loss is judged once the activation
// has settled (and not from inside the hide that caused it).
constexpr UINT focus_check_message = WM_APP + 1;
// Posted to itself when a non-focusable panel was activated, to hand the front back once
// that activation has settled.
constexpr UINT hand_back_message = WM_APP + 2;

int scaled(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); }

void send_alt(bool down) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = VK_MENU;
  input.ki.dwFlags = down ? 0U : KEYEVENTF_KEYUP;
  SendInput(1, &input, sizeof input);
}

}  // namespace

Win32PanelWindow::Win32PanelWindow(const PanelLook& look, EventSink on_event)
    : m_look(look), m_on_event(std::move(on_event)) {}

Result<std::unique_ptr<Win32PanelWindow>> Win32PanelWindow::create(const PanelLook& look,
                                                                   EventSink on_event) {
  std::unique_ptr<Win32PanelWindow> panel(new Win32PanelWindow(look, std::move(on_event)));
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class_info{};
  window_class_info.cbSize = sizeof window_class_info;
  // The system's shadow under a borderless window.
  window_class_info.style = CS_DROPSHADOW;
  window_class_info.lpfnWndProc = &Win32PanelWindow::window_proc;
  window_class_info.hInstance = instance;
  window_class_info.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class_info.hIcon = look.icon;
  window_class_info.hIconSm = look.icon;
  window_class_info.lpszClassName = window_class;
  if (!RegisterClassExW(&window_class_info) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return win32_error("RegisterClassExW (panel)");
  // A tool window has no taskbar button; a popup has no frame or title bar.
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, window_class, look.title.c_str(),
                                WS_POPUP | WS_CLIPCHILDREN, 0, 0, look.width, look.height, nullptr,
                                nullptr, instance, panel.get());
  if (window == nullptr) return win32_error("CreateWindowExW (panel)");
  panel->apply_scale(GetDpiForWindow(window));
  return panel;
}

Win32PanelWindow::~Win32PanelWindow() {
  if (m_window != nullptr) {
    SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    DestroyWindow(m_window);
  }
}

void Win32PanelWindow::set_content(HWND child) {
  m_content = child;
  RECT client{};
  GetClientRect(m_window, &client);
  MoveWindow(child, 0, 0, client.right, client.bottom, TRUE);
}

void Win32PanelWindow::set_hand_back(std::function<HWND()> window_to_front) {
  m_hand_back = std::move(window_to_front);
}

void Win32PanelWindow::hand_back_front() {
  if (m_focusable || !m_hand_back || GetForegroundWindow() != m_window) return;
  if (HWND window = m_hand_back(); window != nullptr && window != m_window) (void)activate_window(window);
}

void Win32PanelWindow::apply_scale(UINT dpi) {
  if (dpi == 0) dpi = USER_DEFAULT_SCREEN_DPI;
  const int width = scaled(m_look.width, dpi);
  const int height = scaled(m_look.height, dpi);
  SetWindowPos(m_window, nullptr, 0, 0, width, height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
  // Outside the page's rounded panel the window is cut away, so what lies below shows
  // through the corners. The system owns the region once it is set.
  if (m_look.corner_radius > 0) {
    const int diameter = 2 * scaled(m_look.corner_radius, dpi);
    HRGN region = CreateRoundRectRgn(0, 0, width + 1, height + 1, diameter, diameter);
    if (region != nullptr && !SetWindowRgn(m_window, region, TRUE)) DeleteObject(region);
  }
}

Result<bool> Win32PanelWindow::is_visible() { return IsWindowVisible(m_window) != FALSE; }

Result<platform::WindowSize> Win32PanelWindow::outer_size() {
  RECT rect{};
  if (!GetWindowRect(m_window, &rect)) return win32_error("GetWindowRect");
  return platform::WindowSize{rect.right - rect.left, rect.bottom - rect.top};
}

Status Win32PanelWindow::set_position(IntPoint position) {
  if (!SetWindowPos(m_window, nullptr, position.x, position.y, 0, 0,
                    SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER))
    return win32_error("SetWindowPos");
  return {};
}

Status Win32PanelWindow::show() {
  ShowWindow(m_window, m_focusable ? SW_SHOW : SW_SHOWNOACTIVATE);
  // Back to the top of the always-on-top band, where another topmost window may have gone.
  SetWindowPos(m_window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return {};
}

Status Win32PanelWindow::hide() {
  ShowWindow(m_window, SW_HIDE);
  return {};
}

bool Win32PanelWindow::bring_to_front() {
  if (GetForegroundWindow() == m_window) return true;
  if (SetForegroundWindow(m_window) && GetForegroundWindow() == m_window) return true;
  // The foreground lock lets a process take the front that received the last input
  // event: a synthetic press of Alt makes this process that one. The release goes to
  // the panel, whose window menu does not open on it (WM_SYSCOMMAND below).
  const bool alt_held = (GetAsyncKeyState(VK_MENU) & 0x8000) != 0;
  if (!alt_held) send_alt(true);
  SetForegroundWindow(m_window);
  if (!alt_held) send_alt(false);
  return GetForegroundWindow() == m_window;
}

Status Win32PanelWindow::give_focus() {
  if (!m_focusable) return Error{"the panel is not focusable"};
  if (!IsWindowVisible(m_window)) ShowWindow(m_window, SW_SHOW);
  const bool in_front = bring_to_front();
  SetFocus(m_content != nullptr ? m_content : m_window);
  if (!in_front) return Error{"the system kept another window in front of the panel"};
  return {};
}

Status Win32PanelWindow::set_focusable(bool focusable) {
  m_focusable = focusable;
  const LONG_PTR style = GetWindowLongPtrW(m_window, GWL_EXSTYLE);
  const LONG_PTR wanted = focusable ? (style & ~static_cast<LONG_PTR>(WS_EX_NOACTIVATE))
                                    : (style | WS_EX_NOACTIVATE);
  if (wanted != style) {
    SetLastError(0);
    if (SetWindowLongPtrW(m_window, GWL_EXSTYLE, wanted) == 0 && GetLastError() != 0)
      return win32_error("SetWindowLongPtrW");
    SetWindowPos(m_window, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
  return {};
}

void Win32PanelWindow::check_focus_lost() {
  if (IsWindowVisible(m_window) && GetForegroundWindow() != m_window)
    m_on_event(platform::WindowEvent::focus_lost);
}

LRESULT Win32PanelWindow::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      // Alt+F4 and every other close request; a refused close leaves the window alone.
      if (m_on_event(platform::WindowEvent::close_requested) == platform::CloseReply::refuse)
        return 0;
      break;
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) {
        PostMessageW(m_window, focus_check_message, 0, 0);
      } else if (!m_focusable) {
        PostMessageW(m_window, hand_back_message, 0, 0);
        return 0;
      } else if (m_content != nullptr) {
        SetFocus(m_content);
        return 0;
      }
      break;
    case focus_check_message:
      check_focus_lost();
      return 0;
    case hand_back_message:
      hand_back_front();
      return 0;
    case WM_MOUSEACTIVATE:
      // WS_EX_NOACTIVATE alone does not keep every system from activating on a click.
      if (!m_focusable) return MA_NOACTIVATE;
      break;
    case WM_SYSCOMMAND:
      if ((wparam & 0xFFF0) == SC_KEYMENU) return 0;
      break;
    case WM_DPICHANGED:
      apply_scale(HIWORD(wparam));
      return 0;
    case WM_MOVE:
      if (m_on_moved) m_on_moved();
      return 0;
    case WM_SIZE:
      if (m_content != nullptr) MoveWindow(m_content, 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the content paints all of it
    default:
      break;
  }
  return DefWindowProcW(m_window, message, wparam, lparam);
}

LRESULT CALLBACK Win32PanelWindow::window_proc(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam) {
  store_window_owner(window, message, lparam);
  auto* self = window_owner<Win32PanelWindow>(window);
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  if (message == WM_NCCREATE) self->m_window = window;
  if (message == WM_NCDESTROY) {
    self->m_window = nullptr;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  return self->on_message(message, wparam, lparam);
}

}  // namespace charvex::windows_desktop
