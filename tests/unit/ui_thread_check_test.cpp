// The thread rules of desktop.hpp, as the recording desktop checks them: a UI-thread request
// from another thread ends a debug build at once with a line naming the request, and the
// requests made where the rules allow them are carried out.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/accelerator.hpp"
#include "platform/fake/recording_desktop.hpp"

namespace charvex::testing {
namespace {

using platform::RecordingDesktop;
using Log = std::vector<std::string>;

void on_another_thread(const std::function<void()>& call) { std::thread(call).join(); }

// The facilities, as the UI thread hands them out.
struct Facilities {
  explicit Facilities(RecordingDesktop& d)
      : desktop(d), window(d.recorded_panel()), screen(d.screen()), hotkeys(d.hotkeys()),
        tray(d.tray()) {}
  RecordingDesktop& desktop;
  platform::Window& window;
  platform::Screen& screen;
  platform::HotkeyFacility& hotkeys;
  platform::Tray& tray;
};

// Every request that desktop.hpp puts on the UI thread, with the log line it leaves when it
// is carried out (nothing for a question).
struct UiRequest {
  const char* what;  // the request, as the abort line names it
  std::function<void(Facilities&)> call;
  const char* logged;
};

const std::vector<UiRequest>& ui_requests() {
  static const std::vector<UiRequest> requests = {
      {"Desktop::panel", [](Facilities& f) { (void)f.desktop.panel(); }, nullptr},
      {"Desktop::screen", [](Facilities& f) { (void)f.desktop.screen(); }, nullptr},
      {"Desktop::hotkeys", [](Facilities& f) { (void)f.desktop.hotkeys(); }, nullptr},
      {"Desktop::tray", [](Facilities& f) { (void)f.desktop.tray(); }, nullptr},
      {"Desktop::emit", [](Facilities& f) { (void)f.desktop.emit("tick", "1"); }, "emit tick 1"},
      {"Desktop::set_command_handler",
       [](Facilities& f) { f.desktop.set_command_handler(nullptr); }, nullptr},
      {"Window::show", [](Facilities& f) { (void)f.window.show(); }, "show"},
      {"Window::set_position", [](Facilities& f) { (void)f.window.set_position({3, 4}); },
       "set_position 3 4"},
      {"Window::outer_size", [](Facilities& f) { (void)f.window.outer_size(); }, nullptr},
      {"Screen::pointer_position", [](Facilities& f) { (void)f.screen.pointer_position(); },
       nullptr},
      {"HotkeyFacility::register_hotkey",
       [](Facilities& f) {
         (void)f.hotkeys.register_hotkey(read_accelerator("Ctrl+Alt+U").value());
       },
       "register Ctrl+Alt+U"},
      {"Tray::set_tooltip", [](Facilities& f) { (void)f.tray.set_tooltip("tip"); },
       "tray_tooltip tip"},
  };
  return requests;
}

TEST(UiThreadRules, UiThreadRequestsAreCarriedOutOnTheUiThread) {
  RecordingDesktop desktop;
  Facilities facilities(desktop);
  Log expected;
  for (const UiRequest& request : ui_requests()) {
    request.call(facilities);
    if (request.logged != nullptr) expected.push_back(request.logged);
  }
  EXPECT_EQ(desktop.log(), expected);
}

TEST(UiThreadRules, AnyThreadRequestsAreCarriedOutFromAWorker) {
  RecordingDesktop desktop;
  on_another_thread([&desktop] {
    EXPECT_TRUE(desktop.clipboard().write_text("é").ok());
    EXPECT_TRUE(desktop.primary_selection()->write_text("é").ok());
    EXPECT_TRUE(desktop.create_synthesiser()->type_text("a").ok());
    (void)desktop.focused_window_class();
    (void)desktop.config_folder();
    EXPECT_TRUE(desktop.quit(0).ok());
    // What belongs on the UI thread goes there.
    desktop.run_on_ui_thread([&desktop] { (void)desktop.panel()->show(); });
  });
  EXPECT_EQ(desktop.log(), (Log{"clipboard_write é", "primary_write é", "type a", "quit 0"}));
  desktop.run_until_idle();
  EXPECT_EQ(desktop.log().back(), "show");
}

#ifndef NDEBUG

TEST(UiThreadRules, AUiThreadRequestFromAnotherThreadAbortsADebugBuild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const UiRequest& request : ui_requests()) {
    SCOPED_TRACE(request.what);
    RecordingDesktop desktop;
    Facilities facilities(desktop);
    EXPECT_DEATH(on_another_thread([&] { request.call(facilities); }),
                 std::string("charvex: ") + request.what + " called off the UI thread");
  }
}

TEST(UiThreadRules, TheDesktopsOwnUiThreadTakesTheRequestsOverAndHandsThemBack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  RecordingDesktop desktop;
  desktop.start_ui_thread();
  std::promise<void> shown;
  desktop.run_on_ui_thread([&] {
    (void)desktop.panel()->show();
    shown.set_value();
  });
  shown.get_future().wait();
  EXPECT_DEATH((void)desktop.panel(), "charvex: Desktop::panel called off the UI thread");

  desktop.stop_ui_thread();
  (void)desktop.panel()->hide();
  EXPECT_EQ(desktop.log(), (Log{"show", "hide"}));
}

#endif  // NDEBUG: release builds check nothing

}  // namespace
}  // namespace charvex::testing
