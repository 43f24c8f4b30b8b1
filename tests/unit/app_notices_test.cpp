// Failures the user must know about: each keeps its line on the standard error stream and
// becomes a notification on the UI thread, at most one of each kind a minute.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/diagnostics.hpp"
#include "app/notifier.hpp"
#include "app_fixture.hpp"

namespace charvex::testing {
namespace {

using platform::Notification;
using Severity = Notification::Severity;
using Clock = NoticeLimit::Clock;

// A clock that moves only when the test moves it.
struct TestClock {
  // Held by shared pointer so that a source handed out earlier sees later changes, and atomic so
  // that it may be read on one thread while the test sets it on another.
  std::shared_ptr<std::atomic<long long>> seconds = std::make_shared<std::atomic<long long>>(0);
  // Read from the real clock once only; after that the time shown depends on `seconds` alone, so
  // slow tests do not change the results.
  Clock::time_point base = Clock::now();
  // The lambda captures copies of the pointer and the base, not `this`, so it stays valid even
  // after the TestClock is gone.
  std::function<Clock::time_point()> source() const {
    return [seconds = seconds, base = base] { return base + std::chrono::seconds(seconds->load()); };
  }
  // Sets the seconds since the base and does not add to them: set(59) followed by set(60) moves
  // the clock by one second.
  void set(long long at) { seconds->store(at); }
};

// Gives one line per notification, such as "error: title | body", so a single comparison covers
// number, order, severity and both texts. An empty list gives an empty string.
std::string describe(const std::vector<Notification>& notifications) {
  std::string out;
  for (const Notification& n : notifications) {
    out += (n.severity == Severity::error ? "error: " : "warning: ") + n.title + " | " + n.body +
           "\n";
  }
  return out;
}

TEST(NoticeLimit, ShowsOneNotificationOfAKindAMinute) {
  struct Step {
    NoticeKind kind;
    long long at;  // seconds
    bool shown;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  constexpr auto ins = NoticeKind::insertion;
  constexpr auto sav = NoticeKind::saving;
  // The limit is exact: 59 seconds after a shown notice the next is held back, at 60 it is shown.
  // In the fourth row the notice held back at 30 must not count; if it did, the one at 60 would
  // come only 30 seconds later and be held back as well.
  const Case cases[] = {
      {"the first of a kind is shown", {{ins, 0, true}}},
      {"the same kind within the minute is not", {{ins, 0, true}, {ins, 59, false}}},
      {"a minute later it is again", {{ins, 0, true}, {ins, 60, true}}},
      {"one held back does not start the minute again",
       {{ins, 0, true}, {ins, 30, false}, {ins, 60, true}, {ins, 61, false}}},
      {"kinds are counted apart",
       {{ins, 0, true}, {sav, 1, true}, {ins, 2, false}, {sav, 3, false}, {NoticeKind::view, 4, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestClock clock;
    // A new limit for each row, since it remembers when each kind was last shown.
    NoticeLimit limit;
    limit.set_clock(clock.source());
    for (const Step& step : c.steps) {
      clock.set(step.at);
      EXPECT_EQ(limit.allow(step.kind), step.shown) << "at " << step.at << " s";
    }
  }
}

// One started program over its own recording desktop.
struct Program {
  // The folder has to be known before start(), which reads the saved state from it.
  explicit Program(const std::filesystem::path& folder) {
    desktop->set_config_folder(folder);
  }
  // Returns nothing because the ASSERT macros need a void function. A failed assertion leaves only
  // this function, not the test that called it. Draining the queue at the end lets a later failure
  // act on a program that has settled.
  void start() {
    install_handlers(*app);
    ASSERT_TRUE(set_up(*app).ok());
    desktop->run_until_idle();
  }
  // Runs the work and everything it left for the UI thread; returns what went to the
  // standard error stream meanwhile.
  std::string capture(const std::function<void()>& work) {
    ::testing::internal::CaptureStderr();
    // The order after the work matters: insertions and saving are waited for first because their
    // failures leave notifications for the UI thread, and draining its queue earlier would miss
    // those. GoogleTest allows one capture of standard error at a time, so the work must not start
    // its own.
    work();
    wait_for_insertions(*app);
    (void)wait_for_saving(*app);
    desktop->run_until_idle();
    return ::testing::internal::GetCapturedStderr();
  }

  // Declared before `app`, which is built on a reference to it; members are destroyed in reverse
  // order, so this Program lets go of the application before the desktop goes.
  std::unique_ptr<platform::RecordingDesktop> desktop =
      std::make_unique<platform::RecordingDesktop>();
  std::shared_ptr<FaultyFiles> files = std::make_shared<FaultyFiles>();
  std::shared_ptr<App> app = std::make_shared<App>(*desktop, files);
};

// Kept apart because it is used twice: as the end of the full text for a hotkey that is taken, and
// as a piece to look for when the middle of the text is not compared.
constexpr const char* choose_another =
    ": open Charvex from its tray icon and choose another hotkey in its settings";

// Each row causes one failure in a new program and compares everything written to standard error
// and everything shown, so an extra line or a second notification fails the row too. The line
// gives the reason as it came, while the notification starts it with a capital and adds what the
// user can do.
TEST(Notices, EachFailureTheUserMustKnowAboutIsANotificationBesideItsLine) {
  const std::filesystem::path root = make_temp_folder();
  const std::filesystem::path folder = root / "dev.charvex.app";
  // Built from the temporary folder because the notification about saving names the full path of
  // the file.
  const std::string state_path = (folder / "state.json").string();
  const KeyCombination ctrl_alt_u = *read_accelerator("Ctrl+Alt+U");
  struct Case {
    const char* what;
    // For conditions that must hold while the program starts or from then on. Either function may
    // be null, and the loop checks before calling.
    std::function<void(Program&)> before_start;
    std::function<void(Program&)> failure;  // after the start
    // A final newline decides how the row is compared: with it both texts must match in full,
    // without it they are only beginnings.
    std::string line;
    std::string notification;
  };
  // In the rows that use the "pick" command the command still answers ok, although the insertion
  // or the saving fails. The failure is seen only in the written line and the notification, which
  // is why both are compared.
  const Case cases[] = {
      {"a hotkey that another program holds",
       [&](Program& p) {
         // Refused before the start because the hotkey is registered while the program starts.
         p.desktop->refuse_hotkey(ctrl_alt_u,
                                  "the key combination is already taken by another application");
       },
       nullptr,
       "charvex: could not register Ctrl+Alt+U: the key combination is already taken by another "
       "application\n",
       std::string("warning: Ctrl+Alt+U does not open Charvex | The key combination is already "
                   "taken by another application") +
           choose_another + "\n"},
      {"a hotkey that cannot be read",
       [](Program& p) {
         // The saved hotkey ends in a plus sign with no key after it, so it cannot be read. It
         // must be on disk before the start, when the settings are loaded.
         write_file(p.app->desktop.config_folder().value() / "state.json",
                    R"({"settings":{"hotkey":"Ctrl+Alt+"}})");
       },
       nullptr, "charvex: invalid hotkey Ctrl+Alt+: ",
       "warning: Ctrl+Alt+ does not open Charvex | "},
      {"an insertion whose keys were not sent",
       [](Program& p) { p.desktop->fail_synthesiser("not all input events were sent"); },
       [](Program& p) { EXPECT_TRUE(p.desktop->call_command("pick", R"({"ch":"é","keep":false})").ok); },
       "charvex: insert failed: not all input events were sent\n",
       "error: Charvex could not insert é | Not all input events were sent: pick it again, or "
       "copy it with Ctrl+C in the panel and paste it yourself\n"},
      {"an insertion that left the text on the clipboard",
       nullptr,
       [](Program& p) { report_insert_failure(*p.app, {"é", "the focus did not come back", "; é is on the clipboard"}); },
       "charvex: insert failed: the focus did not come back; é is on the clipboard\n",
       "error: Charvex could not insert é | The focus did not come back: é is on the clipboard, "
       "press Ctrl+V\n"},
      {"a program that runs as administrator",
       [](Program& p) {
         // The focused window belongs to process 42, and the same number ties it to the rights set
         // next. They are higher than the program's own, 0x3000 against 0x2000, so the text is
         // left on the clipboard and both messages name regedit.exe.
         p.desktop->set_focus({platform::FocusHolder::window, platform::FocusTarget{7, 42, 0}, true});
         p.desktop->set_process_rights(42, {"regedit.exe", 0x3000});
         p.desktop->set_own_rights({"charvex.exe", 0x2000});
       },
       [](Program& p) { insert_text({p.app, "é", "type", /*pinned=*/true, false, std::nullopt}); },
       "charvex: insert failed: regedit.exe runs as administrator: é is on the clipboard, press "
       "Ctrl+V\n",
       "error: Charvex could not insert é | regedit.exe runs as administrator: é is on the "
       "clipboard, press Ctrl+V\n"},
      {"a change that cannot be saved",
       [](Program& p) { p.files->set_replace_error("open: Permission denied"); },
       [](Program& p) { EXPECT_TRUE(p.desktop->call_command("pick", R"({"ch":"a","keep":false})").ok); },
       "charvex: could not save state.json: open: Permission denied\n",
       "error: Charvex could not save your settings | Changes last only until Charvex quits: make "
       "sure " + state_path + " can be written\n"},
      {"a page that could not be brought back", nullptr,
       [](Program& p) { p.desktop->lose_view("the web process ended (crashed)"); },
       "charvex: the web process ended (crashed)\n",
       "error: The Charvex panel stopped working | Its page failed again and again: open the "
       "panel again in a minute, or quit Charvex from its tray icon and start it again\n"},
      {"no tray shows the icon", nullptr,
       [](Program& p) { p.desktop->report_tray_shown(false); },
       "charvex: no system tray was found; press Ctrl+Alt+U to open the panel, and quit from its "
       "settings\n",
       "warning: Charvex has no tray icon | No system tray was found: press Ctrl+Alt+U to open "
       "the panel, and quit from its settings\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes what the row before left on disk; otherwise a saved state, such as the unreadable
    // hotkey, would be loaded by the next program.
    std::filesystem::remove_all(root);
    Program program(folder);
    if (c.before_start) c.before_start(program);
    // The start is inside the capture because the hotkey rows fail during it, before any later
    // failure is caused.
    const std::string err = program.capture([&] {
      program.start();
      if (c.failure) c.failure(program);
    });
    // Read after the capture has drained the UI thread's queue, when the notifications have been
    // shown.
    const std::string shown = describe(program.desktop->notifications());
    // The two cases whose texts end in the reader's own words are compared up to them.
    if (c.line.ends_with("\n")) {
      EXPECT_EQ(err, c.line);
      EXPECT_EQ(shown, c.notification);
    } else {
      EXPECT_TRUE(err.starts_with(c.line)) << err;
      EXPECT_TRUE(shown.starts_with(c.notification)) << shown;
      // The comparison above stops before the reader's words, so the advice that follows them is
      // looked for separately.
      EXPECT_NE(shown.find(choose_another), std::string::npos) << shown;
    }
  }
  std::filesystem::remove_all(root);
}

class NoticesOverTime : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // Set before start(), so that every notice from the start onwards is timed by the test's
    // clock.
    app.notices.set_clock(clock.source());
    start();
  }
  // The page failed for good at this second; returns the line written.
  std::string lose_view_at(long long at) {
    // The clock moves first, so the failure is judged at the given second. The queue is then
    // drained inside the capture, so the notification, if one is allowed, has been shown when this
    // returns.
    clock.set(at);
    ::testing::internal::CaptureStderr();
    desktop.lose_view("the web process ended (crashed)");
    desktop.run_until_idle();
    return ::testing::internal::GetCapturedStderr();
  }
  // Counts everything shown since the fixture was set up; nothing resets it between steps.
  std::size_t shown() const { return desktop.notifications().size(); }

  TestClock clock;
};

// Only the notification is limited. Those at 0 and 60 are shown and those at 30 and 59 are held
// back. The one at 119 comes 59 seconds after the last shown and is held back, while 121 is 61
// seconds after it and brings the total to three.
TEST_F(NoticesOverTime, TheSameKindIsShownOnceAMinuteWhileEveryLineIsWritten) {
  const std::string line = "charvex: the web process ended (crashed)\n";
  struct Step {
    long long at;
    std::size_t shown_after;
  };
  for (const Step step : {Step{0, 1}, Step{30, 1}, Step{59, 1}, Step{60, 2}, Step{119, 2},
                          Step{121, 3}}) {
    SCOPED_TRACE(step.at);
    EXPECT_EQ(lose_view_at(step.at), line);
    EXPECT_EQ(shown(), step.shown_after);
  }
}

TEST_F(NoticesOverTime, AFailureOnAnotherThreadIsShownOnTheUiThread) {
  // The recording desktop aborts a debug build on a notification from any other thread.
  ::testing::internal::CaptureStderr();
  // Joined before the captured text is read, so the line is complete and the thread no longer uses
  // the application.
  std::thread worker([&] { report_insert_failure(app, {"é", "the focus did not come back", "; é is on the clipboard"}); });
  worker.join();
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The line is written at once, on the failing thread; the notification waits for the UI
  // thread.
  EXPECT_EQ(err, "charvex: insert failed: the focus did not come back; é is on the clipboard\n");
  // Nothing may be shown before the queue runs, even though the reporting thread has already
  // ended.
  EXPECT_EQ(shown(), 0u);
  desktop.run_until_idle();
  // Must stop the test on failure, because the next line takes the first element.
  ASSERT_EQ(shown(), 1u);
  EXPECT_EQ(desktop.notifications()[0].title, "Charvex could not insert é");
}

TEST_F(NoticesOverTime, ANotificationThatCannotBeShownYetComesWhenTheTrayShowsTheIcon) {
  // Windows shows them from the tray icon, which the taskbar may not take yet at sign-in.
  desktop.fail_notifications("the tray icon is not in the notification area");
  // The line is written even though the notification cannot be shown, so the failure is not lost
  // meanwhile.
  EXPECT_EQ(lose_view_at(0), "charvex: the web process ended (crashed)\n");
  EXPECT_EQ(shown(), 0u);
  // Showing works again from here, but it is the tray's report that brings the waiting
  // notification, so both steps are needed.
  desktop.fail_notifications(std::nullopt);
  desktop.report_tray_shown(true);
  desktop.run_until_idle();
  ASSERT_EQ(shown(), 1u);
  EXPECT_EQ(desktop.notifications()[0].title, "The Charvex panel stopped working");
  // Once only.
  desktop.report_tray_shown(true);
  // The second report must find nothing waiting. Comparing the whole list with a single entry
  // proves that the notification was not repeated.
  desktop.run_until_idle();
  EXPECT_EQ(describe(desktop.notifications()),
            "error: The Charvex panel stopped working | Its page failed again and again: open the "
            "panel again in a minute, or quit Charvex from its tray icon and start it again\n");
}

TEST_F(NoticesOverTime, NoTrayIsNotToldOnceATrayShowsTheIcon) {
  // The tray goes and comes back before the UI thread gets to the notification.
  ::testing::internal::CaptureStderr();
  // Both reports are made before the queue runs. The line for the missing tray is still written,
  // but by the time the notification is due the icon is shown, so it is dropped.
  desktop.report_tray_shown(false);
  desktop.report_tray_shown(true);
  desktop.run_until_idle();
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("no system tray was found"),
            std::string::npos);
  // Checked after the queue has run, so zero means that the notification was dropped and is not
  // merely waiting.
  EXPECT_EQ(shown(), 0u);
}

}  // namespace
}  // namespace charvex::testing
