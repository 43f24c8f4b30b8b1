// Opening, hiding and pinning the panel; the hotkey and the tray that drive it.
#include <algorithm>

#include "app/panel.hpp"
#include "app/tray.hpp"
#include "app_fixture.hpp"

namespace charvex::testing {
namespace {

using platform::ButtonState;
using platform::CloseReply;
using platform::MouseButton;
using platform::TrayEvent;
using platform::WindowEvent;
using Log = std::vector<std::string>;

// Each test begins with a started app, so its log holds only what the test itself causes. A case
// that must arrange the desktop before start-up builds a desktop and an App of its own.
class Panel : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    start();
  }
};

TEST_F(Panel, ShowPanelPlacesShowsFocusesAndTellsThePage) {
  // The expected place follows from a 620 x 460 panel and a gap of 12. To the right, 1800 + 12 +
  // 620 = 2432 would cross 1920, so x flips to 1800 - 12 - 620 = 1168. Below, 1000 + 12 + 460 =
  // 1472 would cross 1080, so y flips to 1000 - 12 - 460 = 528. The pointer's fractions are
  // dropped.
  desktop.set_pointer(platform::PointerPosition{1800.7, 1000.2});
  show_panel(app);
  EXPECT_EQ(desktop.log(), (Log{"set_position 1168 528", "show", "focus", "emit panel-opened null"}));
}

TEST_F(Panel, ShowPanelUsesThePointersMonitorEvenAtNegativeCoordinates) {
  // The second monitor spans x from -1920 to 0. With the pointer at -10, the right side would end
  // at -10 + 12 + 620 = 622, past 0, so x becomes -10 - 12 - 620 = -642. Downwards there is room,
  // so y is just 100 + 12 = 112.
  desktop.set_monitors({{0, 0, 1920, 1080}, {-1920, 0, 1920, 1080}}, 0);
  desktop.set_pointer(platform::PointerPosition{-10, 100});
  show_panel(app);
  // Right of the pointer would cross that monitor's right edge, so the panel flips left.
  EXPECT_EQ(desktop.log().front(), "set_position -642 112");
}

TEST_F(Panel, ShowPanelFallsBackWhenTheScreenCannotAnswer) {
  struct Case {
    const char* what;
    std::function<void(platform::RecordingDesktop&)> arrange;
    Log expected;
  };
  const Case cases[] = {
      {"pointer unreadable: shown where it was",
       [](auto& d) { d.set_pointer(std::nullopt); },
       {"show", "focus", "emit panel-opened null"}},
      {"no monitor at all: pointer plus the gap, unclamped",
       [](auto& d) {
         // With no monitor there are no edges to flip at, so the gap is simply added: 5000 + 12 =
         // 5012 and -3 + 12 = 9.
         d.set_monitors({}, std::nullopt);
         d.set_pointer(platform::PointerPosition{5000, -3});
       },
       {"set_position 5012 9", "show", "focus", "emit panel-opened null"}},
      {"outer size unreadable: placed as 0 x 0",
       [](auto& d) {
         // The size counts as 0 x 0, yet the edges still hold: 1900 + 12 = 1912 fits within 1920,
         // while 1070 + 12 = 1082 crosses 1080 and flips to 1070 - 12 = 1058.
         d.fail_window_request("outer_size", "no size");
         d.set_pointer(platform::PointerPosition{1900, 1070});
       },
       {"set_position 1912 1058", "show", "focus", "emit panel-opened null"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::RecordingDesktop local;
    local.set_config_folder(config_folder);
    const auto shared_local_app = std::make_shared<App>(local);
    App& local_app = *shared_local_app;
    // The failures are in place before set_up runs, so this also shows that start-up gets through
    // without a pointer, a monitor or a panel size.
    c.arrange(local);
    ASSERT_TRUE(set_up(local_app).ok());
    // Drops the lines of the start-up itself, the hotkey registration and the building of the
    // tray, so that the comparison sees show_panel alone.
    local.clear_log();
    show_panel(local_app);
    EXPECT_EQ(local.log(), c.expected);
  }
}

TEST_F(Panel, NothingHappensWithoutAPanelWindow) {
  desktop.remove_panel();
  show_panel(app);
  hide_panel(app);
  desktop.press_hotkey();
  EXPECT_TRUE(desktop.log().empty()) << "no window requests and no panel-opened";
  // To the page a missing window is no error: both commands still answer ok.
  EXPECT_TRUE(call("close").ok);
  EXPECT_TRUE(call("set_pinned", R"({"on":true})").ok);
}

TEST_F(Panel, WindowEventsHideUnlessPinned) {
  // Set directly on the recorded window, which leaves no line in the log and needs no show_panel.
  desktop.recorded_panel().visible = true;
  EXPECT_EQ(desktop.send_window_event(WindowEvent::focus_lost), CloseReply::allow);
  EXPECT_FALSE(desktop.recorded_panel().visible);

  desktop.recorded_panel().visible = true;
  ASSERT_TRUE(call("set_pinned", R"({"on":true})").ok);
  // Pinning logs its own set_focusable, hide and show. They must go first, or the empty log below
  // could not prove that the lost focus did nothing.
  desktop.clear_log();
  desktop.send_window_event(WindowEvent::focus_lost);
  EXPECT_TRUE(desktop.recorded_panel().visible);
  EXPECT_TRUE(desktop.log().empty());

  desktop.send_window_event(WindowEvent::other);
  EXPECT_TRUE(desktop.log().empty());
}

// The pin state table, with the two mended rows: a close request and show_panel both end
// pin mode, so the window agrees with the page's reset.
TEST_F(Panel, PinModeTransitions) {
  // The steps form one sequence on one app: each starts from the state the one before left behind.
  // Inserting, removing or moving a step changes what the later ones test.
  struct Step {
    const char* what;
    // A failing ASSERT_ returns from the lambda only, so the loop still goes on to the visibility
    // and focus checks of that step.
    std::function<void()> act;
    bool visible;
    // Pin mode shows on the window as not focusable, so this column tells whether pin mode is on.
    bool focusable;
  };
  const Step steps[] = {
      {"open", [&] { show_panel(app); }, true, true},
      {"pin", [&] { ASSERT_TRUE(call("set_pinned", R"({"on":true})").ok); }, true, false},
      {"pick while pinned", [&] { ASSERT_TRUE(call("pick", R"({"ch":"a","keep":false})").ok); }, true, false},
      {"unpin", [&] { ASSERT_TRUE(call("set_pinned", R"({"on":false})").ok); }, true, true},
      {"pin again", [&] { ASSERT_TRUE(call("set_pinned", R"({"on":true})").ok); }, true, false},
      {"tray click while pinned ends pin mode", [&] { on_menu_event(app, "open"); }, true, true},
      {"pin once more", [&] { ASSERT_TRUE(call("set_pinned", R"({"on":true})").ok); }, true, false},
      {"close request while pinned hides and ends pin mode",
       [&] { EXPECT_EQ(desktop.send_window_event(WindowEvent::close_requested), CloseReply::refuse); },
       false, true},
      {"open", [&] { desktop.press_hotkey(); }, true, true},
      {"pin", [&] { ASSERT_TRUE(call("set_pinned", R"({"on":true})").ok); }, true, false},
      {"hotkey while pinned hides and ends pin mode", [&] { desktop.press_hotkey(); }, false, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    // A pick finishes after its command has answered. Both waits let it end, so that a hide it
    // might cause would have happened before the checks.
    wait_for_insertions(app);
    desktop.run_until_idle();
    EXPECT_EQ(desktop.recorded_panel().visible, step.visible);
    EXPECT_EQ(desktop.recorded_panel().focusable, step.focusable);
  }
}

TEST_F(Panel, PinOnHidesThenShowsWithoutFocusAndPinOffGivesFocus) {
  ASSERT_TRUE(call("set_pinned", R"({"on":true})").ok);
  // A pinned panel is shown again without a "focus" line and without telling the page that it was
  // opened; it must not take the keyboard from the window being typed into.
  EXPECT_EQ(desktop.log(), (Log{"set_focusable false", "hide", "show"}));
  desktop.clear_log();
  ASSERT_TRUE(call("set_pinned", R"({"on":false})").ok);
  EXPECT_EQ(desktop.log(), (Log{"set_focusable true", "focus"}));
}

TEST_F(Panel, HidingThePanelInFrontHandsTheFocusToTheWindowItWasOpenedOver) {
  using platform::FocusHolder;
  using platform::FocusState;
  using platform::FocusTarget;
  const FocusTarget editor{0x400001, 1234, 0};
  // The taskbar stands for a window that is in front but is not where the user was typing. One
  // case has it there at opening, another at hiding.
  const FocusTarget taskbar{0x10010, 88, 0};
  const FocusState on_panel{FocusHolder::panel, std::nullopt, true};
  struct Case {
    const char* what;
    bool from_tray;
    // What is in front when the panel opens. This is where the window to go back to comes from,
    // unless the tray opened the panel: then the window in front is the taskbar, and last_active
    // is used instead.
    FocusState at_opening;
    std::optional<FocusTarget> last_active;  // what the system says the user activated last
    // Only when the panel itself is in front at hiding is the focus handed over; otherwise the
    // user has already moved on and "hide" stands alone.
    FocusState at_hiding;
    bool activation_fails;
    // The window's handle is logged in hexadecimal, so 0x400001 appears as "activate 400001". The
    // activation comes before the hide, and a failed activation does not stop the hide.
    Log expected;
  };
  const Case cases[] = {
      {"opened by the hotkey over the editor", false, {FocusHolder::window, editor, true},
       std::nullopt, on_panel, false, {"activate 400001", "hide"}},
      {"opened from the tray, which took the front from the editor", true,
       {FocusHolder::window, taskbar, true}, editor, on_panel, false, {"activate 400001", "hide"}},
      {"the panel no longer in front: the focus stays where it is", false,
       {FocusHolder::window, editor, true}, std::nullopt, {FocusHolder::window, taskbar, true},
       false, {"hide"}},
      {"opened over no window", false, {FocusHolder::nobody, std::nullopt, true}, std::nullopt,
       on_panel, false, {"hide"}},
      // Last: the fake's activations fail from here on.
      {"the editor is gone: the system chooses", false, {FocusHolder::window, editor, true},
       std::nullopt, on_panel, true, {"activate 400001", "hide"}},
  };
  // The cases share one app. Each ends with the panel hidden, which the next one relies on: the
  // hotkey toggles, and would close a panel left open.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desktop.set_focus(c.at_opening);
    desktop.set_last_active_window(c.last_active);
    if (c.from_tray) {
      on_tray_event(app, {TrayEvent::Kind::click, MouseButton::left, ButtonState::down});
    } else {
      desktop.press_hotkey();
    }
    ASSERT_TRUE(desktop.recorded_panel().visible);
    desktop.set_focus(c.at_hiding);
    // Cleared after opening, so the window activated below can only be the one remembered when the
    // panel opened, not one asked for at hiding.
    desktop.set_last_active_window(std::nullopt);
    if (c.activation_fails) desktop.fail_window_request("activate", "the window is gone");
    desktop.clear_log();
    ASSERT_TRUE(call("close").ok);
    EXPECT_EQ(desktop.log(), c.expected);
    EXPECT_FALSE(desktop.recorded_panel().visible);
  }
}

TEST_F(Panel, PinningThePanelInFrontHandsTheFocusBackBeforeItHides) {
  const platform::FocusTarget editor{0x400001, 1234, 0};
  desktop.set_focus({platform::FocusHolder::window, editor, true});
  desktop.press_hotkey();
  // The recorded focus is moved to the panel by hand; with the editor still in front, pinning
  // would have no focus to hand back.
  desktop.set_focus({platform::FocusHolder::panel, std::nullopt, true});
  desktop.clear_log();
  ASSERT_TRUE(call("set_pinned", R"({"on":true})").ok);
  // The editor is activated after the panel stops being focusable and before it hides, so the
  // focus has its new owner before the panel goes.
  EXPECT_EQ(desktop.log(), (Log{"set_focusable false", "activate 400001", "hide", "show"}));
}

TEST_F(Panel, TheHotkeyTogglesOnPressesOnly) {
  desktop.press_hotkey();
  EXPECT_TRUE(desktop.recorded_panel().visible);
  desktop.press_hotkey();
  EXPECT_FALSE(desktop.recorded_panel().visible);
  // Press and release each reach the handler; only the press acts.
  const Log log = desktop.log();
  // If releases acted too, two presses would open, hide, open and hide again, giving two hides
  // instead of one.
  EXPECT_EQ(std::count(log.begin(), log.end(), "hide"), 1);
}

TEST_F(Panel, AnUnreadableVisibilityCountsAsHidden) {
  // The panel really is visible, but the app cannot find out. Had it known, the press would have
  // hidden the panel; as it is, the last line is the page being told of an opening.
  desktop.recorded_panel().visible = true;
  desktop.fail_window_request("is_visible", "gone");
  desktop.press_hotkey();
  EXPECT_EQ(desktop.log().back(), "emit panel-opened null");
}

TEST_F(Panel, TrayLeftClicksOpenThePanelOnPressAndRelease) {
  on_tray_event(app, {TrayEvent::Kind::click, MouseButton::left, ButtonState::down});
  // The tray opens and does not toggle: the release after the press shows the panel a second time,
  // hence two panel-opened events.
  on_tray_event(app, {TrayEvent::Kind::click, MouseButton::left, ButtonState::up});
  const Log log = desktop.log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "emit panel-opened null"), 2);

  desktop.clear_log();
  on_tray_event(app, {TrayEvent::Kind::click, MouseButton::right, ButtonState::up});
  on_tray_event(app, {TrayEvent::Kind::click, MouseButton::middle, ButtonState::down});
  // Each of these differs from an opening click in one respect: the button or the kind of event.
  // The enter event carries a left button pressed down, which shows that the kind is checked and
  // not just the button.
  on_tray_event(app, {TrayEvent::Kind::double_click, MouseButton::left, ButtonState::down});
  on_tray_event(app, {TrayEvent::Kind::enter, MouseButton::left, ButtonState::down});
  on_menu_event(app, "unknown");
  EXPECT_TRUE(desktop.log().empty());
}

TEST_F(Panel, TrayMenuOpensAndQuits) {
  desktop.choose_menu_item("open");
  EXPECT_TRUE(desktop.recorded_panel().visible);
  desktop.choose_menu_item("quit");
  EXPECT_EQ(desktop.quit_status(), 0);
}

TEST_F(Panel, QuitEndsTheProcessWithStatusZeroWhenTheLoopCannotBeAsked) {
  // The threadsafe style runs the test again from its beginning in a new process instead of only
  // forking this one, which matters because start-up has launched threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  desktop.fail_quit("no loop");
  // With the loop refusing, the menu entry ends the process itself. That happens in the child
  // process, so the test run goes on.
  EXPECT_EXIT(on_menu_event(app, "quit"), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace charvex::testing
