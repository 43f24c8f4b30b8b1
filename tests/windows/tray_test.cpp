// The tray icon through the facility, against the system's Shell_NotifyIconW: the balloons
// of the program's notifications, and an icon whose first adds the taskbar refuses, as it
// does at sign-in before it is ready. A recorder before the real call keeps what was asked
// and refuses the adds a test wants refused; every other call reaches the system.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/app_icon.hpp"
#include "platform/windows/win32.errors.hpp"
#include "platform/windows/win32.tray.hpp"
#include "win32_fixture.hpp"

namespace charvex::windows_desktop {
namespace {

using platform::Notification;
using testing::pump_until;

struct Call {
  DWORD message;
  NOTIFYICONDATAW data;
  BOOL answer;
};

struct Recorder {
  std::vector<Call> calls;
  int refused_adds = 0;  // how many adds from now on fail as an unready taskbar's do
  std::vector<bool> shown;  // the reports of on_shown
  std::unique_ptr<Win32Tray> tray;

  Recorder() {
    auto made = Win32Tray::create([this](DWORD message, NOTIFYICONDATAW* data) {
      BOOL answer = FALSE;
      if (message == NIM_ADD && refused_adds > 0) {
        --refused_adds;
        SetLastError(ERROR_TIMEOUT);
      } else {
        answer = Shell_NotifyIconW(message, data);
      }
      calls.push_back({message, *data, answer});
      return answer;
    });
    EXPECT_TRUE(made) << (made ? "" : made.error());
    if (made) tray = std::move(*made);
  }
  ~Recorder() {
    if (tray) tray->remove();
  }

  Status build() {
    platform::TrayIconSpec spec;
    spec.png = app_icon_png_32();
    spec.tooltip = "Charvex - Ctrl+Alt+U";
    spec.menu = {{"quit", "Quit", true, std::nullopt}};
    spec.on_shown = [this](bool now) { shown.push_back(now); };
    return tray->build(std::move(spec));
  }
  int count(DWORD message) const {
    int n = 0;
    for (const Call& call : calls) n += call.message == message ? 1 : 0;
    return n;
  }
  std::vector<Call> balloons() const {
    std::vector<Call> found;
    for (const Call& call : calls)
      if (call.message == NIM_MODIFY && (call.data.uFlags & NIF_INFO) != 0) found.push_back(call);
    return found;
  }
};

TEST(Win32Tray, ABalloonCarriesTheTitleTheSentenceAndTheSeverity) {
  Recorder recorder;
  ASSERT_TRUE(recorder.build());
  ASSERT_EQ(recorder.shown, std::vector<bool>{true});
  struct Case {
    const char* what;
    Notification notification;
    std::wstring title;
    std::wstring body;
    DWORD flags;
  };
  const std::string long_body(300, 'x');
  const Case cases[] = {
      {"an error", {"Charvex could not insert \u00e9", "The focus did not come back: \u00e9 is on "
                    "the clipboard, press Ctrl+V", Notification::Severity::error},
       L"Charvex could not insert \u00e9",
       L"The focus did not come back: \u00e9 is on the clipboard, press Ctrl+V", NIIF_ERROR},
      {"a warning", {"Ctrl+Alt+U does not open Charvex", "Another program holds it",
                     Notification::Severity::warning},
       L"Ctrl+Alt+U does not open Charvex", L"Another program holds it", NIIF_WARNING},
      // szInfo holds 255 units and the terminator; a character beyond the BMP is not cut
      // in half.
      {"a body longer than the field", {"t", std::string(254, 'x') + "\U0001F600",
                                        Notification::Severity::warning},
       L"t", std::wstring(254, L'x'), NIIF_WARNING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorder.calls.clear();
    const Status shown = recorder.tray->notify(c.notification);
    EXPECT_TRUE(shown) << (shown ? "" : shown.error());
    const std::vector<Call> balloons = recorder.balloons();
    ASSERT_EQ(balloons.size(), 1u);
    EXPECT_TRUE(balloons[0].answer) << "the system refused the balloon";
    EXPECT_EQ(std::wstring(balloons[0].data.szInfoTitle), c.title);
    EXPECT_EQ(std::wstring(balloons[0].data.szInfo), c.body);
    EXPECT_EQ(balloons[0].data.dwInfoFlags, c.flags);
  }
}

TEST(Win32Tray, AnIconThatTheTaskbarRefusesAtFirstIsAddedWhenItTakesIt) {
  Recorder recorder;
  recorder.refused_adds = 2;
  // Building succeeds: the program goes on without its icon for now.
  ASSERT_TRUE(recorder.build());
  EXPECT_EQ(recorder.shown, std::vector<bool>{false});
  // A notification meanwhile cannot be shown (the application asks again once the icon
  // is shown).
  EXPECT_FALSE(recorder.tray->notify({"waiting", "for the icon", Notification::Severity::error}));
  EXPECT_TRUE(recorder.balloons().empty());
  // The retries, 2 s apart.
  ASSERT_TRUE(pump_until([&] { return recorder.shown.back(); }, std::chrono::seconds(20)))
      << recorder.count(NIM_ADD) << " adds";
  EXPECT_EQ(recorder.shown, (std::vector<bool>{false, true}));
  EXPECT_EQ(recorder.count(NIM_ADD), 3);
  EXPECT_TRUE(recorder.calls.back().answer);
  EXPECT_TRUE(recorder.tray->notify({"now", "from the icon", Notification::Severity::error}));
  const std::vector<Call> balloons = recorder.balloons();
  ASSERT_EQ(balloons.size(), 1u);
  EXPECT_EQ(std::wstring(balloons[0].data.szInfoTitle), L"now");
  EXPECT_TRUE(balloons[0].answer);
}

TEST(Win32Tray, TheTaskbarsCreationAddsTheIconAlsoWhenNoAddHasWorkedYet) {
  Recorder recorder;
  recorder.refused_adds = 1000;
  ASSERT_TRUE(recorder.build());
  EXPECT_EQ(recorder.shown, std::vector<bool>{false});
  const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  // Explorer (re)starts and broadcasts; the taskbar takes icons now.
  recorder.refused_adds = 0;
  SendMessageW(recorder.tray->handle(), taskbar_created, 0, 0);
  EXPECT_EQ(recorder.shown, (std::vector<bool>{false, true}));
  // A later restart of Explorer: the icon is added again to the new taskbar.
  const int adds = recorder.count(NIM_ADD);
  SendMessageW(recorder.tray->handle(), taskbar_created, 0, 0);
  EXPECT_EQ(recorder.count(NIM_ADD), adds + 1);
  EXPECT_EQ(recorder.shown, (std::vector<bool>{false, true}));
  EXPECT_TRUE(recorder.calls.back().answer);
}

}  // namespace
}  // namespace charvex::windows_desktop
