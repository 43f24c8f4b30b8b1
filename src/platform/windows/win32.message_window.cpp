/*
 * Registers a window class and creates an unshown window of it, with `self` as the creation
 * parameter. That pointer reaches the window procedure in WM_NCCREATE, where store_window_owner
 * puts it into the user data for later messages.
 */
#include "platform/windows/win32.message_window.hpp"

#include "platform/windows/win32.errors.hpp"

namespace charvex::windows_desktop {

Result<HWND> create_message_window(const wchar_t* class_name, WNDPROC procedure, void* self,
                                   WindowKind kind) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = class_name;
  // A second window of the same class finds it registered and uses it, with the procedure given
  // the first time.
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return win32_error("RegisterClassExW");
  const HWND parent = kind == WindowKind::message_only ? HWND_MESSAGE : nullptr;
  const DWORD ex_style = kind == WindowKind::message_only ? 0 : WS_EX_TOOLWINDOW;
  HWND window = CreateWindowExW(ex_style, class_name, class_name, WS_POPUP, 0, 0, 0, 0, parent,
                                nullptr, instance, self);
  if (window == nullptr) return win32_error("CreateWindowExW");
  return window;
}

void store_window_owner(HWND window, UINT message, LPARAM lparam) {
  // Most other messages carry something else in lparam, so the cast below must stay behind this
  // check.
  if (message != WM_NCCREATE) return;
  const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
}

}  // namespace charvex::windows_desktop
