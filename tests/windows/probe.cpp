// charvex_win32_probe: looks at the Windows desktop from outside the program under test,
// for the tests that drive it from Linux (tests/windows/*.py). Each call prints one line
// of JSON and exits; "target" instead runs a window with a text field until it is closed.
//
//   probe panel          the panel window: visible, rectangle
//   probe focus          the foreground window's class and the class of its focused child
//   probe tray           the rectangle of the notification area's window, if any
//   probe menu           the rectangle of an open popup menu, if any
//   probe front          the foreground window's class and title
//   probe target [TITLE [topmost]]   runs a target window (class CharvexTestTarget, an EDIT
//                        inside) with that title, kept always on top when asked
//   probe target-text [TITLE]    the target's text, as UTF-8 in a JSON string
//   probe target-focus [TITLE]   brings the target to the front and focuses its text field
//   probe activate-panel brings the panel to the front, as a click in its web view may
//   probe instance       whether the program's instance marker is held
//   probe cursor X Y     moves the pointer
//   probe clipboard      the clipboard's text, as UTF-8 in a JSON string, or null
//   probe set-clipboard TEXT   puts the text (UTF-8) on the clipboard
//   probe dialog TITLE   the text of an open message box with this title, if any
#include <cstdio>
#include <cstring>
#include <string>

#include "app/config.hpp"
#include "platform/windows/win32.errors.hpp"
#include "platform/windows/win32.include.hpp"
#include "platform/windows/win32.instance.hpp"

namespace {

using charvex::windows_desktop::to_utf8;

constexpr wchar_t target_class[] = L"CharvexTestTarget";

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string class_of(HWND window) {
  if (window == nullptr) return "null";
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return json_string(to_utf8(name));
}

std::string rect_json(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  char text[160];
  std::snprintf(text, sizeof text, "\"x\":%ld,\"y\":%ld,\"width\":%ld,\"height\":%ld", r.left, r.top,
                r.right - r.left, r.bottom - r.top);
  return text;
}

int print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return 0;
}

constexpr wchar_t default_target_title[] = L"Charvex test target";

// The target with this title (argument `index` of the command), else the first one.
HWND find_target(int argc, char** argv, int index) {
  if (argc <= index) return FindWindowW(target_class, nullptr);
  return FindWindowW(target_class, charvex::windows_desktop::to_utf16(argv[index]).c_str());
}

std::string title_of(HWND window) {
  if (window == nullptr) return "null";
  wchar_t title[256] = {};
  InternalGetWindowText(window, title, 256);
  return json_string(to_utf8(title));
}

HWND target_edit(HWND target) {
  return target != nullptr ? FindWindowExW(target, nullptr, L"Edit", nullptr) : nullptr;
}

LRESULT CALLBACK target_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_ACTIVATE && LOWORD(wparam) != WA_INACTIVE) {
    if (HWND edit = FindWindowExW(window, nullptr, L"Edit", nullptr)) SetFocus(edit);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

int run_target(const std::wstring& title, bool topmost) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW info{};
  info.cbSize = sizeof info;
  info.lpfnWndProc = target_proc;
  info.hInstance = instance;
  info.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  info.lpszClassName = target_class;
  RegisterClassExW(&info);
  // A window kept on top stands apart, so that both can be seen.
  const int top = topmost ? 300 : 40;
  HWND window = CreateWindowExW(topmost ? WS_EX_TOPMOST : 0, target_class, title.c_str(),
                                WS_OVERLAPPEDWINDOW, 40, top, 400, 200, nullptr, nullptr, instance,
                                nullptr);
  HWND edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"Edit", L"",
                              WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL, 10, 10, 360,
                              120, window, nullptr, instance, nullptr);
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  SetFocus(edit);
  print("{\"ready\":true}");
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "panel") {
    HWND panel = FindWindowW(L"CharvexPanel", nullptr);
    if (panel == nullptr) return print("{\"exists\":false}");
    return print("{\"exists\":true,\"visible\":" +
                 std::string(IsWindowVisible(panel) ? "true" : "false") + "," + rect_json(panel) +
                 "}");
  }
  if (command == "focus") {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    HWND foreground = GetForegroundWindow();
    const DWORD thread = foreground != nullptr ? GetWindowThreadProcessId(foreground, nullptr) : 0;
    HWND focused = thread != 0 && GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
    return print("{\"foreground\":" + class_of(foreground) + ",\"focus\":" + class_of(focused) + "}");
  }
  if (command == "tray") {
    HWND tray = FindWindowW(L"Shell_TrayWnd", nullptr);
    if (tray == nullptr || !IsWindowVisible(tray)) return print("{\"exists\":false}");
    return print("{\"exists\":true," + rect_json(tray) + "}");
  }
  if (command == "menu") {
    HWND menu = FindWindowW(L"#32768", nullptr);
    if (menu == nullptr || !IsWindowVisible(menu)) return print("{\"exists\":false}");
    return print("{\"exists\":true," + rect_json(menu) + "}");
  }
  if (command == "front") {
    HWND foreground = GetForegroundWindow();
    return print("{\"foreground\":" + class_of(foreground) + ",\"title\":" + title_of(foreground) + "}");
  }
  if (command == "target") {
    const std::wstring title =
        argc > 2 ? charvex::windows_desktop::to_utf16(argv[2]) : std::wstring(default_target_title);
    return run_target(title, argc > 3 && std::string(argv[3]) == "topmost");
  }
  if (command == "activate-panel") {
    HWND panel = FindWindowW(L"CharvexPanel", nullptr);
    if (panel == nullptr) return print("{\"ok\":false}");
    SetForegroundWindow(panel);
    return print("{\"ok\":" + std::string(GetForegroundWindow() == panel ? "true" : "false") + "}");
  }
  if (command == "target-text") {
    HWND edit = target_edit(find_target(argc, argv, 2));
    if (edit == nullptr) return print("null");
    wchar_t text[4096] = {};
    SendMessageW(edit, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text));
    return print(json_string(to_utf8(text)));
  }
  if (command == "target-focus") {
    HWND target = find_target(argc, argv, 2);
    if (target == nullptr) return print("{\"ok\":false}");
    SetForegroundWindow(target);
    return print("{\"ok\":" + std::string(GetForegroundWindow() == target ? "true" : "false") + "}");
  }
  if (command == "instance") {
    const bool running =
        charvex::windows_desktop::instance_running(
            charvex::windows_desktop::instance_mutex_name(charvex::config::identifier));
    return print(std::string("{\"running\":") + (running ? "true" : "false") + "}");
  }
  if (command == "cursor" && argc == 4) {
    SetCursorPos(std::atoi(argv[2]), std::atoi(argv[3]));
    return print("{\"ok\":true}");
  }
  if (command == "clipboard") {
    if (!OpenClipboard(nullptr)) return print("null");
    std::string text = "null";
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
      if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
        text = json_string(to_utf8(chars));
        GlobalUnlock(data);
      }
    }
    CloseClipboard();
    return print(text);
  }
  if (command == "set-clipboard" && argc == 3) {
    const std::wstring text = charvex::windows_desktop::to_utf16(argv[2]);
    HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    if (data == nullptr || !OpenClipboard(nullptr)) return print("{\"ok\":false}");
    std::memcpy(GlobalLock(data), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(data);
    EmptyClipboard();
    const bool set = SetClipboardData(CF_UNICODETEXT, data) != nullptr;
    CloseClipboard();
    return print(std::string("{\"ok\":") + (set ? "true" : "false") + "}");
  }
  if (command == "dialog" && argc == 3) {
    const std::wstring title = charvex::windows_desktop::to_utf16(argv[2]);
    HWND dialog = FindWindowW(L"#32770", title.c_str());
    if (dialog == nullptr) return print("{\"exists\":false}");
    // The message box's text is its static control with id 0xFFFF. Read without a message
    // to the dialog's thread, which may be busy.
    wchar_t text[2048] = {};
    if (HWND label = GetDlgItem(dialog, 0xFFFF)) InternalGetWindowText(label, text, 2048);
    return print("{\"exists\":true,\"text\":" + json_string(to_utf8(text)) + "}");
  }
  std::fprintf(stderr, "usage: probe panel|focus|front|tray|menu|target [TITLE [topmost]]|target-text [TITLE]|target-focus [TITLE]|activate-panel|instance|cursor X Y|clipboard|set-clipboard TEXT|dialog TITLE\n");
  return 2;
}
