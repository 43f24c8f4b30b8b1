#pragma once
// The invisible windows that the backend's facilities receive their messages on. Each
// facility has its own window class and keeps `this` in the window's user data.
#include "core/result.hpp"
#include "platform/windows/win32.include.hpp"

namespace charvex::windows_desktop {

enum class WindowKind {
  // HWND_MESSAGE: receives posted and sent messages only, no broadcasts.
  message_only,
  // A top-level window that is never shown: also receives broadcasts (TaskbarCreated) and
  // can be brought to the front, as a menu's owner must be.
  hidden_top_level,
};

// Registers the class on first use and creates the window on the calling thread, whose
// message loop then serves it.
Result<HWND> create_message_window(const wchar_t* class_name, WNDPROC procedure, void* self,
                                   WindowKind kind);

// The `self` given to create_message_window, or null before WM_NCCREATE has run.
template <class T>
T* window_owner(HWND window) {
  return reinterpret_cast<T*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Stores the creation parameter as the owner; call from the window procedure.
void store_window_owner(HWND window, UINT message, LPARAM lparam);

}  // namespace charvex::windows_desktop
