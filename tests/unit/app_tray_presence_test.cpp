// Without a tray the user is told, once, how to reach the panel, and the page learns it
// (from "boot" and from an event) so that it can offer its own way to quit.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app_fixture.hpp"

namespace charvex::testing {
namespace {

using Log = std::vector<std::string>;

class TrayPresence : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    start();
  }

  // Reports each state in turn and returns what went to the standard error stream.
  static std::string report(platform::RecordingDesktop& on, const std::vector<bool>& states) {
    ::testing::internal::CaptureStderr();
    for (bool shown : states) on.report_tray_shown(shown);
    return ::testing::internal::GetCapturedStderr();
  }
  std::string report(const std::vector<bool>& states) { return report(desktop, states); }

  static Log emitted(const platform::RecordingDesktop& on) {
    Log events;
    for (const auto& line : on.log())
      if (line.starts_with("emit ")) events.push_back(line);
    return events;
  }

  static bool boot_says_tray_shown(platform::RecordingDesktop& on) {
    const auto reply = on.call_command("boot", "{}");
    EXPECT_TRUE(reply.ok);
    return nlohmann::json::parse(reply.json).at("tray_shown").get<bool>();
  }
};

constexpr const char* no_tray_line =
    "charvex: no system tray was found; press Ctrl+Alt+U to open the panel, and quit from "
    "its settings\n";
constexpr const char* gone = R"(emit tray-changed {"shown":false})";
constexpr const char* back = R"(emit tray-changed {"shown":true})";

TEST_F(TrayPresence, TheUserIsToldOnceAndThePageHearsEveryChange) {
  struct Case {
    const char* what;
    std::vector<bool> reports;
    std::string stderr_text;
    Log events;
    bool boot_tray_shown;
  };
  const Case cases[] = {
      {"a tray shows the icon", {true}, "", {}, true},
      {"no tray at all", {false}, no_tray_line, {gone}, false},
      {"the same report twice changes nothing more", {false, false}, no_tray_line, {gone}, false},
      {"a tray that goes and comes back", {true, false, true}, no_tray_line, {gone, back}, true},
      {"no tray, then one, then none again: told once", {false, true, false}, no_tray_line,
       {gone, back, gone}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh program for each case: the line is written once per run.
    platform::RecordingDesktop fresh;
    fresh.set_config_folder(root / ("case-" + std::to_string(&c - cases)));
    const auto shared_program = std::make_shared<App>(fresh);
    App& program = *shared_program;
    install_handlers(program);
    ASSERT_TRUE(set_up(program).ok());
    fresh.clear_log();
    EXPECT_EQ(report(fresh, c.reports), c.stderr_text);
    EXPECT_EQ(emitted(fresh), c.events);
    EXPECT_EQ(boot_says_tray_shown(fresh), c.boot_tray_shown);
  }
}

TEST_F(TrayPresence, TheLineNamesTheStoredHotkey) {
  ASSERT_TRUE(call("save_settings",
                   R"({"settings":{"hotkey":"Ctrl+Shift+K","insert_mode":"type","sheets":null}})")
                  .ok);
  EXPECT_EQ(report({false}),
            "charvex: no system tray was found; press Ctrl+Shift+K to open the panel, and "
            "quit from its settings\n");
}

TEST_F(TrayPresence, BootKeepsItsKeysInOrderAndAddsTheTrayLast) {
  report({false});
  const std::string raw = call("boot").json;
  EXPECT_EQ(raw.rfind("{\"sheets\":[", 0), 0u);
  EXPECT_LT(raw.find(",\"favourites\":"), raw.find(",\"settings\":"));
  EXPECT_LT(raw.find(",\"settings\":"), raw.find(",\"catalogue\":"));
  EXPECT_LT(raw.find(",\"catalogue\":"), raw.find(",\"tray_shown\":false}"));
  EXPECT_TRUE(raw.ends_with(",\"tray_shown\":false}")) << raw.substr(raw.size() - 40);
}

TEST_F(TrayPresence, TheQuitCommandEndsTheProgramWithStatusZero) {
  const auto reply = call("quit", "{}");
  EXPECT_TRUE(reply.ok) << reply.json;
  desktop.run_until_idle();  // the quit waits for insertions under way, of which none is
  EXPECT_EQ(desktop.quit_status(), 0);
}

}  // namespace
}  // namespace charvex::testing
