// Saving the store from the commands: off the UI thread, failures told to the page or on
// the standard error stream, and "Quit" waiting for the last write.
#include <chrono>
#include <thread>

#include "app_fixture.hpp"

namespace charvex::testing {
namespace {

// Gathers what a save reports. The store is written on a thread of its own, so a failure line can
// arrive after the command that caused it has returned.
class SavingConcurrently : public AppFixture {
 protected:
  // Runs the work and returns what it wrote to the standard error stream, the saving
  // thread's lines included.
  template <class Work>
  static std::string capturing_stderr(App& of, Work work) {
    ::testing::internal::CaptureStderr();
    // The work must not capture the stream itself: GoogleTest allows one capture of it at a time.
    work();
    (void)wait_for_saving(of);
    return ::testing::internal::GetCapturedStderr();
  }
  // The short form for the fixture's own app; tests that build another App name it in the first
  // form.
  template <class Work>
  std::string capturing_stderr(Work work) {
    return capturing_stderr(app, work);
  }
};

struct SaveFailureCase {
  const char* what;
  // This case meets a real error: a file cannot be renamed over a folder. It therefore leaves
  // replace_error empty.
  bool folder_in_place;                      // a real folder where state.json should be
  std::optional<std::string> replace_error;  // or every write failing with this
  // Only the start is compared, because the system words the rename error. The text opens with a
  // quote since the reply is a JSON string.
  std::string expected_error_start;
};

TEST_F(SavingConcurrently, SaveSettingsKeepsTheSettingsForThisRunButFailsWhenTheyCannotBeSaved) {
  const SaveFailureCase cases[] = {
      {"a folder in place of the file", true, std::nullopt,
       "\"could not save state.json: rename: "},
      {"a read-only folder", false, "open: Permission denied",
       "\"could not save state.json: open: Permission denied\""},
      {"a full disk", false, "write: No space left on device",
       "\"could not save state.json: write: No space left on device\""},
  };
  for (const auto& c : cases) {
    platform::RecordingDesktop own_desktop;
    // The case's name doubles as its folder, so no case finds the state file of another.
    own_desktop.set_config_folder(config_folder / c.what);
    auto own_files = std::make_shared<FaultyFiles>();
    own_files->replace_error = c.replace_error;
    if (c.folder_in_place) std::filesystem::create_directories(config_folder / c.what / "state.json");
    const auto shared_own = std::make_shared<App>(own_desktop, own_files);
    App& own = *shared_own;
    install_handlers(own);
    // Kept rather than dropped, because with a folder in place of the file start-up already prints
    // that it could not read it. The check at the end looks only for the saving line.
    std::string err = capturing_stderr(own, [&] { ASSERT_TRUE(set_up(own)); });

    // The keys stand in the order in which the app writes them, since boot's answer is searched
    // for this exact text.
    const std::string next = R"({"hotkey":"Ctrl+Alt+U","insert_mode":"paste","sheets":null})";
    err += capturing_stderr(own, [&] {
      // The failure reaches the page as the command's own reply, so save_settings has to wait for
      // the result of its write, unlike a pick.
      const auto reply = own_desktop.call_command("save_settings", R"({"settings":)" + next + "}");
      ASSERT_FALSE(reply.ok) << c.what;
      EXPECT_TRUE(reply.json.starts_with(c.expected_error_start)) << c.what << ": " << reply.json;
    });
    const auto booted = own_desktop.call_command("boot", "{}");
    EXPECT_NE(booted.json.find(",\"settings\":" + next + ","), std::string::npos)
        << c.what << ": the settings hold for this run";
    EXPECT_NE(err.find("charvex: could not save state.json: "), std::string::npos) << c.what << err;
  }
}

TEST_F(SavingConcurrently, APickWhoseCountCannotBeSavedPrintsOneLineUntilASaveWorksAgain) {
  files->set_replace_error("open: Permission denied");
  start();
  const std::string err = capturing_stderr([&] {
    // Waiting after each pick makes three separate failed writes; without it they could merge into
    // one, and a single line would prove nothing.
    for (const char* ch : {"a", "b", "a"}) {
      EXPECT_TRUE(call("pick", std::string(R"({"ch":")") + ch + R"(","keep":false})").ok);
      wait_for_insertions(app);
      (void)wait_for_saving(app);
    }
  });
  EXPECT_EQ(err, "charvex: could not save state.json: open: Permission denied\n");

  files->set_replace_error(std::nullopt);
  const std::string after = capturing_stderr([&] {
    EXPECT_TRUE(call("pick", R"({"ch":"c","keep":false})").ok);
  });
  EXPECT_EQ(after, "");
  // The failed saves lost no counts: one successful write brings a twice and b once to the disk,
  // together with the new c.
  EXPECT_EQ(saved_state(), R"({"counts":{"a":2,"b":1,"c":1},"settings":)"
                           R"({"hotkey":"Ctrl+Alt+U","insert_mode":"type","sheets":null}})");

  // A save has worked since the last failure, so the next failure is told again.
  files->set_replace_error("write: No space left on device");
  const std::string again = capturing_stderr([&] {
    EXPECT_TRUE(call("pick", R"({"ch":"c","keep":false})").ok);
  });
  EXPECT_EQ(again, "charvex: could not save state.json: write: No space left on device\n");
}

TEST_F(SavingConcurrently, APickAnswersWhileTheWriteIsStillOnItsWay) {
  start();
  files->hold();
  EXPECT_TRUE(call("pick", R"({"ch":"a","keep":false})").ok);
  files->wait_for_write_in_flight();
  // The first write is still held here. A command that waited for it would never return, because
  // the release comes only after these calls, so a mistake shows as a hang.
  EXPECT_TRUE(call("pick", R"({"ch":"b","keep":false})").ok);
  EXPECT_TRUE(call("favourites").ok);
  EXPECT_TRUE(call("clear_favourites").ok);
  files->release();
  // The picks of a and b are counted, then cleared while the write is held. The file must end with
  // the newest state, not with the one the held write carried.
  EXPECT_EQ(saved_state(), R"({"counts":{},"settings":)"
                           R"({"hotkey":"Ctrl+Alt+U","insert_mode":"type","sheets":null}})");
}

TEST_F(SavingConcurrently, QuitWaitsForTheLastWrite) {
  start();
  files->hold();
  ASSERT_TRUE(call("pick", R"({"ch":"é","keep":false})").ok);
  files->wait_for_write_in_flight();
  // The held write knows only the first pick. The quit must therefore see a second write through
  // as well, or the file would say 1 instead of 2.
  ASSERT_TRUE(call("pick", R"({"ch":"é","keep":false})").ok);
  // The write is let go a little later; a quit that did not wait would be done by then.
  std::thread releaser([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    files->release();
  });
  desktop.choose_menu_item("quit");
  // Read straight after the menu choice and before anything else that waits for saving, so only
  // the quit's own waiting can have put the count there.
  const std::string on_disk = read_file(state_file());
  releaser.join();
  // The quit itself comes once the two insertions have ended.
  wait_for_insertions(app);
  // The quit is carried out by the event loop, so the loop has to run before the status can be
  // read.
  desktop.run_until_idle();
  EXPECT_EQ(desktop.quit_status(), 0);
  EXPECT_EQ(on_disk, R"({"counts":{"é":2},"settings":)"
                     R"({"hotkey":"Ctrl+Alt+U","insert_mode":"type","sheets":null}})");
}

}  // namespace
}  // namespace charvex::testing
