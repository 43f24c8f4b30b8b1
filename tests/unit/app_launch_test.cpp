// One launch of the program: its options, and one copy at a time (a later launch hands its
// request to the running copy through the session's name).
#include <fstream>
#include <regex>

#include "app/launch.hpp"
#include "app_fixture.hpp"
#include "platform/fake/recording_instance.hpp"

namespace charvex::testing {
namespace {

using platform::RecordingInstanceChannel;
using platform::RecordingInstanceSession;
using Log = std::vector<std::string>;

// The span borrows the array behind the braced list, which lasts only until the end of the full
// expression that calls this. Parsing must therefore finish inside the call and must not keep the
// span.
CommandLine read(std::initializer_list<std::string_view> arguments) {
  return read_command_line(std::span<const std::string_view>(arguments.begin(), arguments.size()));
}

// The rows fix an order of precedence: an unknown option beats everything, then help, version,
// quit and toggle. With "--toggle --quit" the action is quit, and with "--version -h" it is help.
TEST(CommandLineOptions, EachOptionChoosesItsActionAndHelpThenVersionWin) {
  struct Case {
    const char* what;
    // An initializer_list does not own its elements. The arrays behind these live as long as
    // `cases` because each row is aggregate-initialised in place; a Case copied somewhere
    // longer-lived would point at a dead array.
    std::initializer_list<std::string_view> arguments;
    LaunchAction expected;
    // Empty for every row whose options are all known, so the check on it also proves that no
    // known option is reported as unknown.
    std::string unknown;
  };
  const Case cases[] = {
      {"no arguments run the program", {}, LaunchAction::run, ""},
      {"--help", {"--help"}, LaunchAction::help, ""},
      {"-h", {"-h"}, LaunchAction::help, ""},
      {"--version", {"--version"}, LaunchAction::version, ""},
      {"--quit", {"--quit"}, LaunchAction::quit, ""},
      {"--toggle", {"--toggle"}, LaunchAction::toggle, ""},
      {"quit wins over toggle", {"--toggle", "--quit"}, LaunchAction::quit, ""},
      {"help wins over toggle", {"--toggle", "-h"}, LaunchAction::help, ""},
      {"help wins over quit", {"--quit", "--help"}, LaunchAction::help, ""},
      {"the version wins over quit", {"--quit", "--version"}, LaunchAction::version, ""},
      {"help wins over the version", {"--version", "-h"}, LaunchAction::help, ""},
      {"an unknown option is named", {"--frobnicate"}, LaunchAction::unknown_option, "--frobnicate"},
      {"an unknown option spoils the others", {"--help", "x"}, LaunchAction::unknown_option, "x"},
  };
  for (const Case& c : cases) {
    const CommandLine command = read(c.arguments);
    EXPECT_EQ(command.action, c.expected) << c.what;
    EXPECT_EQ(command.unknown, c.unknown) << c.what;
  }
}

// The version as project() in the top CMakeLists.txt states it.
std::string project_version() {
  // A file that cannot be opened is not handled apart: the stream then yields no characters, the
  // search below finds nothing and the result is the empty string, which the caller has to check.
  std::ifstream in(std::string(CHARVEX_SOURCE_DIR) + "/CMakeLists.txt");
  // Reads the buffer directly, so spaces and line ends are kept; the pattern needs the spaces
  // around VERSION. The braces keep this from being parsed as a function declaration.
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The match holds iterators into `text`, not copies, so `text` must stay alive and unchanged
  // until the version is taken out.
  std::smatch match;
  // The escaped parenthesis is the literal one after "project", and the inner group catches digits
  // and dots only. From "project(charvex VERSION 1.2.3 LANGUAGES CXX)" it takes "1.2.3", stopping
  // at the space.
  if (!std::regex_search(text, match, std::regex(R"(project\(charvex VERSION ([0-9.]+))"))) return {};
  return match[1];
}

// All three launches share one channel and nothing clears the session's log between them, so the
// single check at the end covers help, version and the unknown option together.
TEST(CommandLineOptions, HelpAndVersionAnswerOnStandardOutputWithoutAskingTheSession) {
  auto session = std::make_shared<RecordingInstanceSession>();
  RecordingInstanceChannel channel(session);
  const std::string version = project_version();
  // Stops here when the version was not found, since the comparison below would otherwise be made
  // against "charvex " with nothing after it.
  ASSERT_FALSE(version.empty());

  const Launch shown_version = decide_launch(read({"--version"}), channel);
  EXPECT_FALSE(shown_version.run);
  EXPECT_EQ(shown_version.status, 0);
  EXPECT_EQ(shown_version.out, "charvex " + version + "\n");

  const Launch help = decide_launch(read({"--help"}), channel);
  EXPECT_FALSE(help.run);
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.err.empty());
  // Each piece is searched for on its own, so the help text may be reworded or laid out anew as
  // long as it still names these options and the hotkey.
  for (const char* option : {"--quit", "--version", "--help", "Ctrl+Alt+U"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }

  // A wrong command line ends with status 2, which keeps it apart from status 1, the result when a
  // running copy cannot be reached or does not end.
  const Launch unknown = decide_launch(read({"--frobnicate"}), channel);
  EXPECT_FALSE(unknown.run);
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err, "charvex: unknown option --frobnicate; see charvex --help\n");
  EXPECT_TRUE(session->log.empty());
}

// A running copy (a started application over the recording desktop) and later launches.
class OneCopy : public AppFixture {
 protected:
  // The order matters: the application is started, then its channel takes the name, so every later
  // launch finds it taken, and only then are requests served. Clearing the log last removes the
  // entry of this first claim, so the tests see only what later launches do. A failed assertion
  // here keeps the test body from running.
  void SetUp() override {
    AppFixture::SetUp();
    start();
    ASSERT_EQ(*running.claim(), platform::Ownership::claimed);
    serve_instance_requests(app, running);
    session->log.clear();
  }

  // Shared by the running copy's channel and the channels the tests create, which is what makes
  // them compete for one name. It must be declared before `running`, because members are
  // initialised in order of declaration and `running` is built from it.
  std::shared_ptr<RecordingInstanceSession> session = std::make_shared<RecordingInstanceSession>();
  RecordingInstanceChannel running{session};
};

// A plain launch first tries to claim the name and sends its request only when the name is taken,
// hence the two log entries in that order.
TEST_F(OneCopy, ASecondLaunchOpensTheRunningCopysPanelAndEndsWithStatusZero) {
  // The panel is placed 12 beyond the pointer on each axis, so 100, 100 gives the expected
  // "set_position 112 112".
  desktop.set_pointer(platform::PointerPosition{100, 100});
  RecordingInstanceChannel second(session);
  const Launch launch = decide_launch(read({}), second);
  // The running copy's work is queued on its desktop; the desktop's log is read only after that
  // queue is empty.
  desktop.run_until_idle();
  EXPECT_FALSE(launch.run);
  EXPECT_EQ(launch.status, 0);
  EXPECT_TRUE(launch.err.empty());
  EXPECT_EQ(session->log, (Log{"claim taken", "send open_panel"}));
  // As the hotkey does: at the pointer, shown, focused, the page told.
  EXPECT_EQ(desktop.log(), (Log{"set_position 112 112", "show", "focus", "emit panel-opened null"}));
}

// Both launches send the same request, and the running copy decides from the panel's visibility
// whether it shows or hides. The session's log is not cleared in between, so it ends with two
// claim and send pairs.
TEST_F(OneCopy, ToggleOpensTheRunningCopysPanelAndTheNextToggleHidesIt) {
  desktop.set_pointer(platform::PointerPosition{100, 100});
  RecordingInstanceChannel later(session);
  const Launch opening = decide_launch(read({"--toggle"}), later);
  desktop.run_until_idle();
  EXPECT_FALSE(opening.run);
  EXPECT_EQ(opening.status, 0);
  EXPECT_TRUE(opening.err.empty());
  EXPECT_EQ(desktop.log(), (Log{"set_position 112 112", "show", "focus", "emit panel-opened null"}));
  // The second half means something only if the panel is visible now, so the test stops if it is
  // not.
  ASSERT_TRUE(*desktop.panel()->is_visible());

  desktop.clear_log();
  const Launch hiding = decide_launch(read({"--toggle"}), later);
  desktop.run_until_idle();
  EXPECT_FALSE(hiding.run);
  EXPECT_EQ(hiding.status, 0);
  EXPECT_FALSE(*desktop.panel()->is_visible());
  EXPECT_EQ(session->log, (Log{"claim taken", "send toggle_panel", "claim taken", "send toggle_panel"}));
}

// Quitting sends its request without trying to claim the name: the log holds no claim entry. Two
// statuses are checked, that of the launch that asked and that of the copy that ended.
TEST_F(OneCopy, QuitEndsTheRunningCopyWithStatusZero) {
  RecordingInstanceChannel later(session);
  const Launch launch = decide_launch(read({"--quit"}), later);
  desktop.run_until_idle();
  EXPECT_FALSE(launch.run);
  EXPECT_EQ(launch.status, 0);
  EXPECT_EQ(desktop.quit_status(), 0);
  EXPECT_EQ(session->log, (Log{"send quit"}));
}

// Each row sets up a session, makes one launch and compares the whole decision. A launch that only
// lacks the session-wide name still runs, with status 0 and a warning, while one that knows of a
// running copy but cannot reach it does not run and ends with status 1.
TEST(OneCopyAtATime, EachSituationOfTheSessionGivesItsLaunch) {
  struct Case {
    const char* what;
    std::initializer_list<std::string_view> arguments;
    bool another_runs;
    // Changes the session after the other copy has taken its name, so a row can have a running
    // copy and still see the session fail for the later launch.
    std::function<void(RecordingInstanceSession&)> arrange;
    bool run;
    int status;
    std::string err;
    Log log;
    bool open_panel;  // the copy that runs opens its panel once set up
  };
  // Rows without special conditions need a callable that does nothing, because the loop calls
  // `arrange` unconditionally and an empty std::function would throw.
  const auto nothing = [](RecordingInstanceSession&) {};
  const Case cases[] = {
      {"the first copy runs", {}, false, nothing, true, 0, "", {"claim claimed"}, false},
      {"without a session-wide name every copy runs", {}, true,
       [](auto& s) { s.unavailable = "no session bus"; }, true, 0,
       "charvex: cannot make sure that only one copy runs (no session bus); running anyway\n",
       {"claim failed"}, false},
      {"a running copy that does not answer: the launch fails", {}, true,
       [](auto& s) { s.send_failure = "timed out"; }, false, 1,
       "charvex: cannot reach the running copy: timed out\n", {"claim taken", "send open_panel"},
       false},
      {"--quit with nothing running succeeds", {"--quit"}, false, nothing, false, 0, "", {"send quit"},
       false},
      {"--quit when the running copy does not end", {"--quit"}, true,
       [](auto& s) { s.owner_ends_on_quit = false; }, false, 1,
       "charvex: the running copy did not end within 10 s\n", {"send quit"}, false},
      {"--quit that cannot reach the running copy", {"--quit"}, true,
       [](auto& s) { s.send_failure = "timed out"; }, false, 1,
       "charvex: cannot reach the running copy: timed out\n", {"send quit"}, false},
      {"--toggle with nothing running starts a copy that opens its panel", {"--toggle"}, false,
       nothing, true, 0, "", {"claim claimed"}, true},
      {"--toggle without a session-wide name runs and opens the panel", {"--toggle"}, true,
       [](auto& s) { s.unavailable = "no session bus"; }, true, 0,
       "charvex: cannot make sure that only one copy runs (no session bus); running anyway\n",
       {"claim failed"}, true},
      {"--toggle hands over to the running copy", {"--toggle"}, true, nothing, false, 0, "",
       {"claim taken", "send toggle_panel"}, false},
      {"--toggle that cannot reach the running copy", {"--toggle"}, true,
       [](auto& s) { s.send_failure = "timed out"; }, false, 1,
       "charvex: cannot reach the running copy: timed out\n", {"claim taken", "send toggle_panel"},
       false},
  };
  for (const Case& c : cases) {
    auto session = std::make_shared<RecordingInstanceSession>();
    // Declared outside the condition so that the channel holding the name still exists while the
    // later launch asks for it.
    RecordingInstanceChannel first(session);
    if (c.another_runs) {
      ASSERT_EQ(*first.claim(), platform::Ownership::claimed) << c.what;
    }
    // Drops the first copy's own claim, so the expected logs list the later launch's steps only.
    session->log.clear();
    // Must come after the first claim: a row that makes the session unavailable would otherwise
    // make that claim fail too and stop the test.
    c.arrange(*session);
    RecordingInstanceChannel launched(session);
    const Launch launch = decide_launch(read(c.arguments), launched);
    EXPECT_EQ(launch.run, c.run) << c.what;
    EXPECT_EQ(launch.status, c.status) << c.what;
    EXPECT_EQ(launch.err, c.err) << c.what;
    // No row asks for help or the version, so standard output must stay empty even when the launch
    // has a warning or an error to tell.
    EXPECT_TRUE(launch.out.empty()) << c.what;
    EXPECT_EQ(session->log, c.log) << c.what;
    EXPECT_EQ(launch.open_panel, c.open_panel) << c.what;
  }
}

}  // namespace
}  // namespace charvex::testing
