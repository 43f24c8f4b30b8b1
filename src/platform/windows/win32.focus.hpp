#pragma once
// Who is in front, and what the program may do about it: the foreground window as the
// application sees it (its own panel, another application's window, nobody), the window
// the user worked in last, bringing a window to the front, and the rights of a process.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/desktop.hpp"
#include "platform/windows/win32.include.hpp"

namespace charvex::windows_desktop {

// Whether the window is this program's: its own windows, the windows they own, and those
// of the processes it started (the web view's browser process and its helpers, whose
// windows fill the panel and open its pop-ups, but belong to another process). Any thread.
bool is_own_window(HWND window);

// Whether the window is the system's taskbar, its notification area or the overflow of
// its icons: what a click on the tray icon brings to the front. Any thread.
bool is_taskbar_window(HWND window);

// Who is in front: nobody, this program (the panel, as between the panel's hiding and the
// system activating the window below it, or the web view's windows), or another process's
// window, named by its handle and process; and whether `asked` is still a visible, not
// minimised window. Any thread.
platform::FocusState foreground_focus_state(const std::optional<platform::FocusTarget>& asked);

// The window of another application that was in front last, not counting this program's
// windows and the taskbar's. Follows the system's foreground changes through a WinEvent
// hook, whose events the message loop of the thread that made it delivers; any thread
// reads it. One at a time per process.
class ForegroundTracker {
 public:
  // On the UI thread. Without the hook (a system that refuses it) it knows only the window
  // in front at the time it is asked.
  ForegroundTracker();
  ~ForegroundTracker();
  ForegroundTracker(const ForegroundTracker&) = delete;
  ForegroundTracker& operator=(const ForegroundTracker&) = delete;

  // Any thread. The window in front when it is another application's, else the last one
  // that was, while it still exists.
  std::optional<platform::FocusTarget> last_window() const;
  HWND last_handle() const;

 private:
  static void CALLBACK on_event(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object,
                                LONG child, DWORD thread, DWORD time);
  void note(HWND window);

  HWINEVENTHOOK m_hook = nullptr;
  mutable std::mutex m_mutex;
  HWND m_last = nullptr;  // guarded by m_mutex
};

// Any thread. Brings the window to the front with the keyboard focus. The system allows
// it while this program is in front; no key is sent to force it, since a key would reach
// the window (a lone Alt opens its menu bar). Fails when the window is gone, hidden or
// minimised, or the system refuses.
Status activate_window(HWND window);

// Any thread. A process's executable name and integrity level, as far as its token can be
// read (an elevated process's can, with the limited query right); nothing for a process that
// cannot be opened.
platform::ProcessRights process_rights(DWORD process);
platform::ProcessRights own_process_rights();

}  // namespace charvex::windows_desktop
