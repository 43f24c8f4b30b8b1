#pragma once
// The global hotkey on Win32: RegisterHotKey on a message-only window of the UI thread.
// WM_HOTKEY reports presses only; the release is found by watching the key's state until
// it is let go, and presses while the key is still held count as repeats and are dropped
// (MOD_NOREPEAT asks for that too, but not every system honours it).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/windows/win32.include.hpp"

namespace charvex::windows_desktop {

// The virtual-key code of a key of the accelerator table, or 0.
UINT virtual_key_of(Key key);
// The virtual-key code of the combination's key: by the table, or for a key named by the
// character it types, the key that types it without Shift on the current keyboard
// layout; 0 when there is none.
UINT virtual_key_for(const KeyCombination& combination);
// The MOD_* flags of the combination's modifiers, MOD_NOREPEAT included.
UINT hotkey_modifiers_of(const KeyCombination& combination);
// What the key types with AltGr (Ctrl+Alt), and Shift when asked, on the keyboard layout:
// its text, a dead key's own character, or nothing. The system's dead-key state (an accent
// typed and waiting for its letter) is left as it is.
std::optional<std::string> altgr_text(UINT virtual_key, bool shift, HKL layout);

class Win32Hotkeys final : public platform::HotkeyFacility {
 public:
  // On the UI thread. `report` receives presses and releases there.
  static Result<std::unique_ptr<Win32Hotkeys>> create(
      std::function<void(platform::HotkeyState)> report);
  ~Win32Hotkeys() override;
  Win32Hotkeys(const Win32Hotkeys&) = delete;
  Win32Hotkeys& operator=(const Win32Hotkeys&) = delete;

  Status register_hotkey(const KeyCombination& combination) override;
  Status unregister_hotkey(const KeyCombination& combination) override;
  // On the keyboard layout of the UI thread, which the hotkey's key is found on too.
  std::optional<std::string> typed_text(const KeyCombination& combination) override;

 private:
  struct Registration {
    KeyCombination combination;
    int id = 0;
    UINT virtual_key = 0;
    bool down = false;
  };

  Win32Hotkeys(HWND window, std::function<void(platform::HotkeyState)> report);
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void on_hotkey(int id);
  void watch_releases();

  HWND m_window;
  std::function<void(platform::HotkeyState)> m_report;
  std::vector<Registration> m_registrations;
  int m_next_id = 1;
  bool m_watching = false;
};

}  // namespace charvex::windows_desktop
