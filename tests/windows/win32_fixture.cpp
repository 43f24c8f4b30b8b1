/*
 * Gives the tests a message loop on their own thread and a real window with a text field to type
 * into. The loop alternates between emptying the message queue and asking a condition; the timed
 * pump and the window's focus and destruction are built on it. Windows delivers a window's
 * messages to the thread that created it, so a TextTarget has to be created, focused and destroyed
 * on one thread.
 */
#include "win32_fixture.hpp"

#include <cstdio>
#include <cstdlib>

namespace charvex::windows_desktop::testing {

namespace {

constexpr wchar_t target_class[] = L"CharvexFacilityTarget";

LRESULT CALLBACK target_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Default handling would give the focus to the top-level window, and typed keys would miss the
  // text field. The field does not exist until the constructor has made it, hence the null test.
  if (message == WM_ACTIVATE && LOWORD(wparam) != WA_INACTIVE) {
    if (HWND edit = FindWindowExW(window, nullptr, L"Edit", nullptr)) SetFocus(edit);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Asked after the queue is empty, so the condition sees the effects of what was just
    // dispatched; even a limit of zero dispatches once and asks.
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return done();
    // Sleeps until a message arrives, but 5 ms at most, because a condition such as a finished
    // future can change without one.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

void pump_for(std::chrono::milliseconds duration) {
  pump_until([] { return false; }, duration);
}

TextTarget::TextTarget() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW info{};
  info.cbSize = sizeof info;
  info.lpfnWndProc = target_proc;
  info.hInstance = instance;
  info.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  info.lpszClassName = target_class;
  // The class stays registered for the process, so a second TextTarget fails here harmlessly and
  // uses the existing class; the result is not looked at.
  RegisterClassExW(&info);
  m_window = CreateWindowExW(0, target_class, L"Charvex facility target", WS_OVERLAPPEDWINDOW,
                             60, 60, 420, 220, nullptr, nullptr, instance, nullptr);
  m_edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"Edit", L"",
                           WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL, 10, 10, 380, 140,
                           m_window, nullptr, instance, nullptr);
  ShowWindow(m_window, SW_SHOW);
  focus();
}

TextTarget::~TextTarget() {
  if (m_window != nullptr) DestroyWindow(m_window);
  // Dispatches what the destruction leaves in the queue, so that the next test starts without it.
  pump_for(std::chrono::milliseconds(20));
}

bool TextTarget::focus() {
  SetForegroundWindow(m_window);
  SetFocus(m_edit);
  return pump_until([&] { return GetForegroundWindow() == m_window && GetFocus() == m_edit; },
                    std::chrono::milliseconds(2000));
}

void TextTarget::clear() { SetWindowTextW(m_edit, L""); }

std::wstring TextTarget::text() const {
  const int length = GetWindowTextLengthW(m_edit);
  // The extra unit is for the terminator, which GetWindowTextW counts in its size; the resize
  // below then cuts to what was copied.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(m_edit, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  return text;
}

bool test_screen_size(int& width, int& height) {
  const char* value = std::getenv("CHARVEX_TEST_SCREEN");
  // "1280x800" yields 1280 and 800. With "1280" the answer is false although width has been
  // written.
  return value != nullptr && std::sscanf(value, "%dx%d", &width, &height) == 2;
}

}  // namespace charvex::windows_desktop::testing
