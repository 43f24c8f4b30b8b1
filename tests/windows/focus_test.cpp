// The front and the rights of processes: bringing a window back to the front, a pinned
// panel that hands an activation back, the windows of a process this program started, and
// the integrity levels that decide whether keys may go to a window.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/windows/win32.errors.hpp"
#include "platform/windows/win32.focus.hpp"
#include "platform/windows/win32.window.hpp"
#include "win32_fixture.hpp"

namespace charvex::windows_desktop {
namespace {

using testing::pump_until;
using testing::TextTarget;

// SECURITY_MANDATORY_*_RID: the levels a process of a user's session runs at.
constexpr std::uint32_t medium_level = 0x2000;
constexpr std::uint32_t system_level = 0x4000;

TEST(Win32Rights, ReadsThisProgramsLevelAndTellsNothingOfAProcessThatIsNot) {
  const platform::ProcessRights own = own_process_rights();
  EXPECT_EQ(own.program, "charvex_win32_tests.exe");
  ASSERT_TRUE(own.integrity.has_value()) << "the own token's level could not be read";
  EXPECT_GE(*own.integrity, medium_level) << "a user's program runs at medium or above";
  EXPECT_LE(*own.integrity, system_level);

  const platform::ProcessRights by_id = process_rights(GetCurrentProcessId());
  EXPECT_EQ(by_id.program, own.program);
  EXPECT_EQ(by_id.integrity, own.integrity);

  // Process ids are multiples of four; no process has this one.
  const platform::ProcessRights nobody = process_rights(0x7FFFFFFC);
  EXPECT_EQ(nobody.program, "");
  EXPECT_FALSE(nobody.integrity.has_value()) << "a process that is not there cannot be above us";
}

TEST(Win32Front, BringsAVisibleWindowToTheFrontAndRefusesAHiddenOrMinimisedOne) {
  TextTarget first;
  TextTarget second;
  ASSERT_TRUE(second.focus());
  ASSERT_TRUE(activate_window(first.window()));
  EXPECT_TRUE(pump_until([&] { return GetForegroundWindow() == first.window(); }));

  struct Case {
    const char* what;
    int show;
  };
  for (const Case c : {Case{"hidden", SW_HIDE}, Case{"minimised", SW_MINIMIZE}}) {
    ASSERT_TRUE(second.focus()) << c.what;
    ShowWindow(first.window(), c.show);
    EXPECT_FALSE(activate_window(first.window())) << c.what;
    ShowWindow(first.window(), SW_RESTORE);
  }
  HWND gone = nullptr;
  {
    TextTarget closed;
    gone = closed.window();
  }
  EXPECT_FALSE(activate_window(gone)) << "a destroyed window";
}

TEST(Win32Front, APinnedPanelActivatedAllTheSameHandsTheFrontBack) {
  TextTarget target;
  PanelLook look;
  look.title = L"Charvex facility panel";
  look.width = 200;
  look.height = 150;
  auto panel = Win32PanelWindow::create(look, [](platform::WindowEvent) { return platform::CloseReply::allow; });
  ASSERT_TRUE(panel) << panel.error();
  Win32PanelWindow& window = **panel;
  window.set_hand_back([&] { return target.window(); });
  ASSERT_TRUE(window.set_focusable(false));
  ASSERT_TRUE(window.show());
  ASSERT_TRUE(target.focus());
  // As a click in the web view's windows, which the panel's style does not cover, may.
  SetForegroundWindow(window.handle());
  EXPECT_TRUE(pump_until([&] { return GetForegroundWindow() == target.window(); }))
      << "the pinned panel kept the front";

  // A focusable panel keeps what it is given.
  ASSERT_TRUE(window.set_focusable(true));
  ASSERT_TRUE(window.give_focus());
  testing::pump_for(std::chrono::milliseconds(200));
  EXPECT_EQ(GetForegroundWindow(), window.handle());
  (void)window.hide();
}

TEST(Win32Front, TheWindowsOfAProcessThisProgramStartedAreItsOwn) {
  // As the web view's browser process is: a child of this program, with windows of its own.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  wchar_t command[] = L"notepad.exe";
  ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &child));
  HWND window = nullptr;
  pump_until([&] {
    window = FindWindowW(L"Notepad", nullptr);
    return window != nullptr && IsWindowVisible(window);
  }, std::chrono::milliseconds(20000));
  ASSERT_NE(window, nullptr) << "notepad did not show its window";
  EXPECT_TRUE(is_own_window(window));
  SetForegroundWindow(window);
  pump_until([&] { return GetForegroundWindow() == window; });
  EXPECT_EQ(foreground_focus_state(std::nullopt).holder, platform::FocusHolder::panel)
      << "keys could go to a window of the program's own";
  TerminateProcess(child.hProcess, 0);
  WaitForSingleObject(child.hProcess, 10000);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);

  TextTarget own;
  EXPECT_TRUE(is_own_window(own.window()));
}

TEST(Win32Front, TheTaskbarAndItsTrayAreKnownByTheirClassesAndOtherWindowsAreNot) {
  // The classes Explorer gives them; a window of each, made here, stands in for Explorer's.
  HINSTANCE instance = GetModuleHandleW(nullptr);
  struct Case {
    const wchar_t* window_class;
    bool taskbar;
  };
  const Case cases[] = {{L"Shell_TrayWnd", true},
                        {L"Shell_SecondaryTrayWnd", true},
                        {L"NotifyIconOverflowWindow", true},
                        {L"TopLevelWindowForOverflowXamlIsland", true},
                        {L"Shell_TrayWndLookalike", false},
                        {L"Notepad", false}};
  for (const Case& c : cases) {
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    info.lpfnWndProc = DefWindowProcW;
    info.hInstance = instance;
    info.lpszClassName = c.window_class;
    RegisterClassExW(&info);
    HWND window = CreateWindowExW(0, c.window_class, L"", WS_POPUP, 0, 0, 10, 10, nullptr,
                                  nullptr, instance, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(is_taskbar_window(window), c.taskbar) << to_utf8(c.window_class);
    DestroyWindow(window);
    UnregisterClassW(c.window_class, instance);
  }
}

}  // namespace
}  // namespace charvex::windows_desktop
