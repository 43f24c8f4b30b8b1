// "Start at login" and "Settings…" in the tray menu: the check item shows the system's
// state, follows a moved program, and turns the start on and off.
#include "app/tray.hpp"
#include "app_fixture.hpp"
#include "platform/fake/recording_login_start.hpp"

namespace charvex::testing {
namespace {

using platform::LoginStartState;
using platform::RecordingLoginStart;
using Log = std::vector<std::string>;

class LoginStartMenu : public AppFixture {
 protected:
  // The unchecked cast is valid because SetUp puts this very type into the application; a test
  // that installs another implementation must not call it.
  RecordingLoginStart& login() { return *static_cast<RecordingLoginStart*>(app.login_start.get()); }

  void SetUp() override {
    AppFixture::SetUp();
    // Put in place before the tests call start(), so the started program works with the recording
    // object.
    app.login_start = std::make_unique<RecordingLoginStart>();
  }

  // The returned pointer refers into a static copy of the menu that the next call replaces, so use
  // it at once and never hold two results together. An unknown id gives null.
  const platform::TrayMenuItem* item(const std::string& id) {
    static std::vector<platform::TrayMenuItem> menu;
    menu = desktop.tray_menu();
    for (const auto& entry : menu) {
      if (entry.id == id) return &entry;
    }
    return nullptr;
  }
};

// Building the menu is itself what follows a moved program: for `on_elsewhere` the item is ticked,
// one "login_start on" request is made and the state becomes `on`. The other two states cause no
// request.
TEST_F(LoginStartMenu, TheItemShowsTheStateAndAMovedProgramIsFollowed) {
  struct Case {
    const char* what;
    LoginStartState state;
    bool ticked;
    Log requests;
  };
  const Case cases[] = {
      {"off", LoginStartState::off, false, {}},
      {"on for this program", LoginStartState::on, true, {}},
      {"on for the program at its old path", LoginStartState::on_elsewhere, true, {"login_start on"}},
  };
  for (const Case& c : cases) {
    // A fresh application for each row keeps the request log of one state out of the next.
    auto fresh = std::make_shared<App>(desktop, files);
    fresh->login_start = std::make_unique<RecordingLoginStart>();
    auto& fake = *static_cast<RecordingLoginStart*>(fresh->login_start.get());
    fake.current = c.state;
    const auto menu = tray_menu(*fresh);
    // Guards the indexing of the four entries below.
    ASSERT_EQ(menu.size(), 4u) << c.what;
    const std::vector<std::string> ids = {menu[0].id, menu[1].id, menu[2].id, menu[3].id};
    EXPECT_EQ(ids, (std::vector<std::string>{"open", "settings", "login", "quit"})) << c.what;
    EXPECT_EQ(menu[2].text, "Start at login") << c.what;
    EXPECT_EQ(menu[2].checked, std::optional<bool>(c.ticked)) << c.what;
    // No value means an item without a tick box, which differs from false, a box that is not
    // ticked.
    EXPECT_EQ(menu[1].checked, std::nullopt) << c.what;
    EXPECT_EQ(fake.log, c.requests) << c.what;
    if (c.state == LoginStartState::on_elsewhere) {
      EXPECT_EQ(fake.current, LoginStartState::on);
    }
  }
}

// The menu is fetched anew after each choice, so the tick is checked both there and in the updates
// sent to the tray.
TEST_F(LoginStartMenu, ChoosingTheItemTurnsTheStartOnAndOffAndTicksIt) {
  start();
  ASSERT_NE(item("login"), nullptr);
  EXPECT_EQ(item("login")->checked, std::optional<bool>(false));
  desktop.choose_menu_item("login");
  EXPECT_EQ(login().current, LoginStartState::on);
  EXPECT_EQ(item("login")->checked, std::optional<bool>(true));
  desktop.choose_menu_item("login");
  EXPECT_EQ(login().current, LoginStartState::off);
  EXPECT_EQ(desktop.log(), (Log{"tray_checked login on", "tray_checked login off"}));
}

// The tray is sent "off" although nothing changed: the tick follows the state that still holds,
// not the one asked for.
TEST_F(LoginStartMenu, AFailedChangeIsReportedAndTheTickStaysAsTheSystemHasIt) {
  start();
  login().failure = "access denied";
  ::testing::internal::CaptureStderr();
  desktop.choose_menu_item("login");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "charvex: could not set the start at login: access denied\n");
  EXPECT_EQ(desktop.log(), (Log{"tray_checked login off"}));
}

// The settings event must come after the ordinary opening steps, which are the same as for any
// opening at the pointer.
TEST_F(LoginStartMenu, SettingsOpensThePanelAtThePointerOnItsSettingsView) {
  start();
  desktop.set_pointer(platform::PointerPosition{100, 100});
  desktop.choose_menu_item("settings");
  EXPECT_EQ(desktop.log(), (Log{"set_position 112 112", "show", "focus", "emit panel-opened null",
                                "emit open-settings null"}));
}

}  // namespace
}  // namespace charvex::testing
