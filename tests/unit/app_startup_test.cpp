// Start-up: the store, the sheets, the hotkey and the tray, and what may fail.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "app_fixture.hpp"

namespace charvex::testing {
namespace {

using Log = std::vector<std::string>;

// These tests call set_up themselves instead of start(), so they can prepare the state file and
// the desktop first, and check both the status and the printed lines.
class Startup : public AppFixture {
 protected:
  // Runs set_up and returns what it wrote to the standard error stream.
  std::string set_up_capturing(Status& status) {
    ::testing::internal::CaptureStderr();
    // The status goes out through the parameter because the return value is the captured text.
    status = set_up(app);
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(Startup, AFirstRunRegistersTheDefaultHotkeyAndBuildsTheTray) {
  Status status;
  EXPECT_EQ(set_up_capturing(status), "");
  ASSERT_TRUE(status.ok());
  // The hotkey is registered before the tray is built, and the tooltip names it.
  EXPECT_EQ(desktop.log(), (Log{"register Ctrl+Alt+U", "tray_build Charvex - Ctrl+Alt+U"}));
  const auto menu = desktop.tray_menu();
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].id, "open");
  EXPECT_EQ(menu[0].text, "Open picker");
  EXPECT_EQ(menu[1].id, "settings");
  EXPECT_EQ(menu[1].text, "Settings\u2026");
  EXPECT_EQ(menu[2].id, "quit");
  EXPECT_EQ(menu[2].text, "Quit");
  EXPECT_FALSE(std::filesystem::exists(config_folder)) << "the folder is made by the first save";
}

TEST_F(Startup, AnUnreadableStoredHotkeyIsReportedAndStartUpGoesOn) {
  write_file(state_file(), R"({"settings":{"hotkey":"Ctrl+Alt+"}})");
  Status status;
  const std::string err = set_up_capturing(status);
  ASSERT_TRUE(status.ok());
  // rfind with position 0 matches only at the very beginning, so this is a prefix check. The
  // reason after the colon is left open, and the next line makes sure the report is a single line.
  EXPECT_EQ(err.rfind("charvex: invalid hotkey Ctrl+Alt+: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_TRUE(desktop.registered_hotkeys().empty());
  // The tooltip shows the stored text even though it could not be read as a hotkey and nothing was
  // registered.
  EXPECT_EQ(desktop.tray_tooltip(), "Charvex - Ctrl+Alt+");
}

TEST_F(Startup, ARefusedHotkeyIsReportedAndStartUpGoesOn) {
  desktop.refuse_hotkey(*read_accelerator("Ctrl+Alt+U"), "held by another client");
  Status status;
  EXPECT_EQ(set_up_capturing(status), "charvex: could not register Ctrl+Alt+U: held by another client\n");
  ASSERT_TRUE(status.ok());
  // A refused hotkey leaves the tray as a way to the panel, so start-up must still build it.
  EXPECT_TRUE(desktop.has_tray());
}

TEST_F(Startup, TheChannelsTheSessionChoseAreSaidOneLineEachAndTheSettingsGetThem) {
  // The second channel has no advice. Its line ends after the channel, without "; ", while the
  // JSON from boot keeps the field as an empty string.
  desktop.set_facility_channels({{"hotkey", "a shortcut of the desktop", "bind it"},
                                 {"typing", "a virtual keyboard", ""}});
  Status status;
  EXPECT_EQ(set_up_capturing(status),
            "charvex: hotkey: a shortcut of the desktop; bind it\n"
            "charvex: typing: a virtual keyboard\n");
  ASSERT_TRUE(status.ok());
  const platform::CommandReply boot = call("boot");
  ASSERT_TRUE(boot.ok);
  EXPECT_EQ(nlohmann::json::parse(boot.json)["channels"],
            nlohmann::json::parse(R"([{"facility":"hotkey","channel":"a shortcut of the desktop","advice":"bind it"},
                                      {"facility":"typing","channel":"a virtual keyboard","advice":""}])"));
}

TEST_F(Startup, AHotkeyThatALayoutChangeTakesAwayIsReportedWithTheStoredText) {
  // The stored spelling, not the reader's: the user knows the hotkey by it.
  write_file(state_file(), R"({"settings":{"hotkey":"ctrl+alt+\u00d6"}})");
  Status status;
  EXPECT_EQ(set_up_capturing(status), "");
  ASSERT_TRUE(status.ok());
  ::testing::internal::CaptureStderr();
  // In the raw string above, the JSON reader decodes the escape; here the compiler does. Both give
  // the same letter, and the case of the names does not matter, so this is the hotkey that was
  // registered.
  desktop.lose_hotkey(*read_accelerator("Ctrl+Alt+\u00D6"), "the key is gone");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "charvex: could not register ctrl+alt+\u00D6: the key is gone\n");
}

TEST_F(Startup, AHandWrittenHotkeyWithoutModifiersIsRegisteredAndKeptOnOtherSaves) {
  write_file(state_file(), R"({"settings":{"hotkey":"Shift+A"}})");
  Status status;
  EXPECT_EQ(set_up_capturing(status), "");
  ASSERT_TRUE(status.ok());
  // Stops the test when the list is empty, since the next line reads its first entry.
  ASSERT_EQ(desktop.registered_hotkeys().size(), 1u);
  EXPECT_EQ(accelerator_text(desktop.registered_hotkeys()[0]), "Shift+A");
  // Saving the other settings leaves the stored hotkey alone.
  auto reply = call("save_settings", R"({"settings":{"hotkey":"Shift+A","insert_mode":"paste"}})");
  EXPECT_TRUE(reply.ok) << reply.json;
  // The settings sent had no "sheets"; the field is written as null all the same.
  EXPECT_EQ(read_file(state_file()),
            R"({"counts":{},"settings":{"hotkey":"Shift+A","insert_mode":"paste","sheets":null}})");
}

TEST_F(Startup, ADamagedStateFileStartsWithDefaultsAndIsReplacedWholeOnTheFirstChange) {
  // Only the count is wrong, and the hotkey would be readable. The file is still rejected as a
  // whole, so Ctrl+Shift+K must not be registered below.
  const std::string damaged = R"({"counts":{"a":-1},"settings":{"hotkey":"Ctrl+Shift+K"}})";
  write_file(state_file(), damaged);
  Status status;
  // Said at start, before any save: a run that never saves still tells why.
  EXPECT_EQ(set_up_capturing(status),
            "charvex: state.json is damaged (count of \"a\" is not an integer from 0 to "
            "4294967295); starting from the defaults; the old file is kept as "
            "state.json.damaged when the first change is saved\n");
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(desktop.registered_hotkeys().size(), 1u);
  EXPECT_EQ(accelerator_text(desktop.registered_hotkeys()[0]), "Ctrl+Alt+U");
  ::testing::internal::CaptureStderr();
  // The first change, which triggers the first save. Until then the damaged file stays where it
  // is.
  ASSERT_TRUE(call("pick", R"({"ch":"b","keep":false})").ok);
  EXPECT_EQ(saved_state(),
            R"({"counts":{"b":1},"settings":{"hotkey":"Ctrl+Alt+U","insert_mode":"type","sheets":null}})");
  // Its content is not lost: the first save moved it aside first.
  const auto kept = state_file().string() + ".damaged";
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "charvex: " + state_file().string() + " could not be read; its old content is kept in " +
                kept + "\n");
  // Compared with the original text, so the old file has been moved and not rewritten.
  EXPECT_EQ(read_file(kept), damaged);
}

// Pairs a damaged file with the reason expected between the brackets of the start-up line; the
// rest of that line is the same for all the cases.
struct DamagedFixture {
  const char* file;    // in the fixtures' folder state/
  const char* reason;  // what the start's line says is wrong
};

TEST_F(Startup, EachDamagedStateFileIsSaidOnceAtStartAndKeptWholeByTheFirstSave) {
  const DamagedFixture cases[] = {
      {"empty.json", "empty file"},
      {"truncated.json", "not valid JSON at byte 55"},
      {"wrong_types.json", "invalid type for field `sheets`: expected null or an array of strings"},
      {"count_as_text.json", "count of \"a\" is not an integer from 0 to 4294967295"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // A program of its own for each file, started afresh.
    const auto folder = root / c.file / "dev.charvex.app";
    const auto file = folder / "state.json";
    // Read from the fixtures and written to a folder of the case's own, because the save moves the
    // file aside and the fixture must stay as it is.
    const std::string bytes =
        read_file(std::filesystem::path(CHARVEX_FIXTURES_DIR) / "state" / c.file);
    write_file(file, bytes);
    platform::RecordingDesktop own_desktop;
    own_desktop.set_config_folder(folder);
    const auto own_app = std::make_shared<App>(own_desktop);
    install_handlers(*own_app);
    // The order of the waits matters: the insertion ends first, then the work it left for the
    // event loop runs, and then the write finishes. Reading earlier could still find the old
    // bytes.
    const auto saved = [&] {
      wait_for_insertions(*own_app);
      own_desktop.run_until_idle();
      (void)wait_for_saving(*own_app);
      return read_file(file);
    };

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(set_up(*own_app).ok());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "charvex: state.json is damaged (" + std::string(c.reason) +
                  "); starting from the defaults; the old file is kept as "
                  "state.json.damaged when the first change is saved\n");
    // Nothing from the damaged file has been taken over, not even counts that could be read.
    EXPECT_EQ(own_desktop.call_command("favourites", "{}").json, "[]");

    // The first save keeps the old bytes whole and says where; the start's line is not
    // said again, by this save or the next.
    ::testing::internal::CaptureStderr();
    // The capture spans both picks, so the comparison below shows that two saves print the line
    // about the kept file only once.
    ASSERT_TRUE(own_desktop.call_command("pick", R"({"ch":"b","keep":false})").ok);
    EXPECT_EQ(saved(), R"({"counts":{"b":1},"settings":{"hotkey":"Ctrl+Alt+U",)"
                       R"("insert_mode":"type","sheets":null}})");
    ASSERT_TRUE(own_desktop.call_command("pick", R"({"ch":"b","keep":false})").ok);
    // The count goes from 1 to 2, so the second save builds on the state in memory.
    EXPECT_EQ(saved(), R"({"counts":{"b":2},"settings":{"hotkey":"Ctrl+Alt+U",)"
                       R"("insert_mode":"type","sheets":null}})");
    const auto kept = file.string() + ".damaged";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "charvex: " + file.string() + " could not be read; its old content is kept in " +
                  kept + "\n");
    // Checked after the second save on purpose: had that one moved the file aside again, the good
    // file from the first save would have replaced the old bytes here.
    EXPECT_EQ(read_file(kept), bytes);
  }
}

TEST_F(Startup, AStateFileThatIsAFolderStartsWithDefaultsAndOneLine) {
  // The inner folder lets the last check see that start-up neither removed nor emptied what stands
  // in the file's place.
  std::filesystem::create_directories(state_file() / "inside");
  Status status;
  EXPECT_EQ(set_up_capturing(status),
            "charvex: could not read " + state_file().string() + ": Is a directory\n");
  ASSERT_TRUE(status.ok());
  // at(0) throws when nothing was registered, which fails the test instead of reading past the
  // end.
  EXPECT_EQ(accelerator_text(desktop.registered_hotkeys().at(0)), "Ctrl+Alt+U");
  EXPECT_TRUE(std::filesystem::is_directory(state_file() / "inside"));
}

TEST_F(Startup, StoredSheetsAreBuiltAtStartUp) {
  // One id names a sheet and the other does not; the unknown one must not keep start-up from
  // succeeding.
  write_file(state_file(), R"({"settings":{"sheets":["runic","nope"]}})");
  start();
  const auto reply = call("boot");
  ASSERT_TRUE(reply.ok);
  // Matches from the opening brace of the answer, so the runic sheet has to come first and its
  // characters must be there.
  EXPECT_NE(reply.json.find(R"({"sheets":[{"id":"runic","label":"Runic","chars":[)"), std::string::npos);
}

// Unlike a bad hotkey or a damaged state file, these two failures end set_up with an error, and
// the desktop's own text is passed on in it.
TEST_F(Startup, FatalFailuresStopSetUp) {
  {
    platform::RecordingDesktop local;
    local.set_config_folder_error("no home folder");
    const auto shared_local_app = std::make_shared<App>(local);
    App& local_app = *shared_local_app;
    const Status status = set_up(local_app);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().find("no home folder"), std::string::npos);
    // The config folder is needed before the tray, so a failure there must leave no icon behind.
    EXPECT_FALSE(local.has_tray());
  }
  {
    platform::RecordingDesktop local;
    local.set_config_folder(config_folder);
    local.fail_tray("no notification area");
    const auto shared_local_app = std::make_shared<App>(local);
    App& local_app = *shared_local_app;
    const Status status = set_up(local_app);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().find("no notification area"), std::string::npos);
  }
}

}  // namespace
}  // namespace charvex::testing
