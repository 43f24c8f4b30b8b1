#include "platform/windows/win32.focus.hpp"

#include <tlhelp32.h>

#include <array>
#include <atomic>
#include <string>
#include <string_view>

#include "platform/windows/win32.errors.hpp"

namespace charvex::windows_desktop {
namespace {

// The one tracker of the process, for the hook's callback, which carries no context.
std::atomic<ForegroundTracker*> current_tracker{nullptr};

// How far up the tree of processes a window still counts as this program's: the web view's
// browser process (a child) and the processes that it starts (grandchildren).
constexpr int own_process_depth = 2;

DWORD process_of(HWND window) {
  DWORD process = 0;
  if (window != nullptr) GetWindowThreadProcessId(window, &process);
  return process;
}

// When the process started, or 0 when it cannot be opened.
std::uint64_t creation_time(DWORD process) {
  HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
  if (handle == nullptr) return 0;
  FILETIME created{}, exited{}, kernel{}, user{};
  const BOOL read = GetProcessTimes(handle, &created, &exited, &kernel, &user);
  CloseHandle(handle);
  if (!read) return 0;
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

DWORD parent_of(HANDLE snapshot, DWORD process) {
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == process) return entry.th32ParentProcessID;
  }
  return 0;
}

// Whether this program started the process, or a process that it started did. A process
// keeps the id of its parent after the parent has ended, and ids are used again, so the
// process must also have started after this one.
bool started_by_this_program(DWORD process) {
  const DWORD own = GetCurrentProcessId();
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  bool started = false;
  DWORD step = process;
  for (int depth = 0; depth < own_process_depth && step != 0 && !started; ++depth) {
    step = parent_of(snapshot, step);
    started = step == own;
  }
  CloseHandle(snapshot);
  if (!started) return false;
  const std::uint64_t ours = creation_time(own);
  const std::uint64_t theirs = creation_time(process);
  return ours != 0 && theirs != 0 && theirs >= ours;
}

std::wstring class_name(HWND window) {
  // Window class names are at most 256 characters long.
  wchar_t name[257] = {};
  const int length = GetClassNameW(window, name, 257);
  return std::wstring(name, static_cast<std::size_t>(length > 0 ? length : 0));
}

platform::FocusTarget target_of(HWND window) {
  return platform::FocusTarget{reinterpret_cast<std::uintptr_t>(window), process_of(window), 0};
}

HWND handle_of(const platform::FocusTarget& target) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(target.window));
}

// A window the user works in: another application's, and not the taskbar's.
bool is_users_window(HWND window) {
  return window != nullptr && IsWindow(window) && !is_own_window(window) && !is_taskbar_window(window);
}

std::string file_name(std::wstring_view path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return to_utf8(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
}

std::optional<std::uint32_t> integrity_level(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return std::nullopt;
  DWORD size = 0;
  GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
  std::optional<std::uint32_t> level;
  if (size >= sizeof(TOKEN_MANDATORY_LABEL)) {
    std::string buffer(size, '\0');
    if (GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), size, &size)) {
      const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data());
      PSID sid = label->Label.Sid;
      if (sid != nullptr && IsValidSid(sid)) {
        const UCHAR count = *GetSidSubAuthorityCount(sid);
        // The level is the label's last sub-authority.
        if (count > 0) level = static_cast<std::uint32_t>(*GetSidSubAuthority(sid, count - 1U));
      }
    }
  }
  CloseHandle(token);
  return level;
}

platform::ProcessRights rights_of(HANDLE process) {
  platform::ProcessRights rights;
  std::array<wchar_t, 32768> path{};
  DWORD length = static_cast<DWORD>(path.size());
  if (QueryFullProcessImageNameW(process, 0, path.data(), &length))
    rights.program = file_name(std::wstring_view(path.data(), length));
  rights.integrity = integrity_level(process);
  return rights;
}

}  // namespace

bool is_own_window(HWND window) {
  if (window == nullptr) return false;
  const DWORD own = GetCurrentProcessId();
  const DWORD process = process_of(window);
  if (process == own) return true;
  // A pop-up of the web view (a list, a tooltip) is owned by a window of the panel.
  if (process_of(GetAncestor(window, GA_ROOTOWNER)) == own) return true;
  return process != 0 && started_by_this_program(process);
}

bool is_taskbar_window(HWND window) {
  // Explorer's names: the taskbar of the main and of other monitors, and the overflow of
  // the tray's icons on Windows 10 and 11.
  static constexpr std::wstring_view taskbar_classes[] = {
      L"Shell_TrayWnd", L"Shell_SecondaryTrayWnd", L"NotifyIconOverflowWindow",
      L"TopLevelWindowForOverflowXamlIsland"};
  if (window == nullptr) return false;
  const std::wstring name = class_name(GetAncestor(window, GA_ROOT));
  for (std::wstring_view taskbar : taskbar_classes) {
    if (name == taskbar) return true;
  }
  return false;
}

platform::FocusState foreground_focus_state(const std::optional<platform::FocusTarget>& asked) {
  platform::FocusState state;
  const HWND foreground = GetForegroundWindow();
  if (foreground == nullptr) {
    state.holder = platform::FocusHolder::nobody;
  } else if (is_own_window(foreground)) {
    state.holder = platform::FocusHolder::panel;
  } else {
    state.window = target_of(foreground);
  }
  if (asked) {
    const HWND window = handle_of(*asked);
    state.asked_exists = IsWindow(window) != FALSE && IsWindowVisible(window) != FALSE &&
                         IsIconic(window) == FALSE;
  }
  return state;
}

ForegroundTracker::ForegroundTracker() {
  note(GetForegroundWindow());
  current_tracker = this;
  // Out of context: the callback runs on this thread, from its message loop, and no code
  // goes into the other processes.
  m_hook = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                           &ForegroundTracker::on_event, 0, 0,
                           WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
}

ForegroundTracker::~ForegroundTracker() {
  if (m_hook != nullptr) UnhookWinEvent(m_hook);
  current_tracker = nullptr;
}

void CALLBACK ForegroundTracker::on_event(HWINEVENTHOOK, DWORD event, HWND window, LONG object,
                                          LONG, DWORD, DWORD) {
  if (event != EVENT_SYSTEM_FOREGROUND || object != OBJID_WINDOW) return;
  if (ForegroundTracker* tracker = current_tracker.load()) tracker->note(window);
}

void ForegroundTracker::note(HWND window) {
  if (!is_users_window(window)) return;
  std::lock_guard lock(m_mutex);
  m_last = window;
}

HWND ForegroundTracker::last_handle() const {
  // The window in front is the last one, whatever the hook has delivered so far.
  const HWND foreground = GetForegroundWindow();
  if (is_users_window(foreground)) return foreground;
  std::lock_guard lock(m_mutex);
  return m_last != nullptr && IsWindow(m_last) ? m_last : nullptr;
}

std::optional<platform::FocusTarget> ForegroundTracker::last_window() const {
  const HWND window = last_handle();
  if (window == nullptr) return std::nullopt;
  return target_of(window);
}

Status activate_window(HWND window) {
  if (!IsWindow(window) || !IsWindowVisible(window) || IsIconic(window))
    return Error{"the window is gone, hidden or minimised"};
  if (GetForegroundWindow() == window) return {};
  // A window of another process may come to the front a moment after the call returns.
  if (!SetForegroundWindow(window)) return Error{"the system kept another window in front"};
  return {};
}

platform::ProcessRights process_rights(DWORD process) {
  HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
  if (handle == nullptr) return {};
  platform::ProcessRights rights = rights_of(handle);
  CloseHandle(handle);
  return rights;
}

platform::ProcessRights own_process_rights() { return rights_of(GetCurrentProcess()); }

}  // namespace charvex::windows_desktop
