// The "font_coverage" command: what the desktop says the installed fonts can draw, built
// once off the UI thread and handed to the page as ranges.
#include <future>
#include <optional>
#include <vector>

#include "app/commands.hpp"
#include "app_fixture.hpp"

namespace charvex::testing {
namespace {

using Coverage = Result<std::optional<std::vector<CodeRange>>>;

// Calls the command through invoke() and looks at the reply at once, so a test can see that none
// has come yet. Each call gets a slot of its own in m_answers, which the reply callback fills
// whenever the answer arrives.
class FontCoverageCommand : public AppFixture {
 protected:
  std::optional<platform::CommandReply> call_without_waiting() {
    auto answer = std::make_shared<std::optional<platform::CommandReply>>();
    // The callback holds the slot through its own copy of the shared pointer, so a reply that
    // comes after this method has returned still has somewhere to go.
    invoke(app, "font_coverage", "{}", [answer](platform::CommandReply reply) { *answer = reply; });
    m_answers.push_back(answer);
    return *answer;
  }
  std::vector<std::shared_ptr<std::optional<platform::CommandReply>>> m_answers;
};

// An application builds its coverage once, so each row needs an application and a desktop of its
// own.
TEST_F(FontCoverageCommand, GivesTheDesktopsRangesOrNullWhereItCannotTell) {
  const struct {
    const char* what;
    std::optional<Coverage> coverage;  // nothing: the desktop's own answer
    std::string expected;
    std::string error_line;
  } cases[] = {
      {"a desktop that cannot tell", std::nullopt, "null", ""},
      {"no fonts at all", Coverage(std::optional(std::vector<CodeRange>{})), "[]", ""},
      {"ranges as pairs of decimal numbers",
       Coverage(std::optional(std::vector<CodeRange>{{0x41, 0x43}, {0x2190, 0x2190},
                                                     {0x1F600, 0x1F64F}})),
       "[[65,67],[8592,8592],[128512,128591]]", ""},
      {"a failure: drawn as without any coverage, and said on standard error",
       Coverage(Error{"no configuration"}), "null",
       "charvex: could not read the installed fonts: no configuration\n"},
  };
  for (const auto& c : cases) {
    platform::RecordingDesktop fresh;
    fresh.set_config_folder(config_folder);
    if (c.coverage) fresh.set_font_coverage([coverage = *c.coverage] { return coverage; });
    auto own = std::make_shared<App>(fresh);
    install_handlers(*own);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(set_up(*own).ok()) << c.what;
    const auto reply = fresh.call_command("font_coverage", "{}");
    fresh.run_until_idle();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(reply.ok) << c.what;
    EXPECT_EQ(reply.json, c.expected) << c.what;
    // Searching for an empty string succeeds at position 0, so rows without an error line pass
    // here whatever was written; the check below covers them.
    EXPECT_NE(said.find(c.error_line), std::string::npos) << c.what << ": " << said;
    if (c.error_line.empty()) {
      EXPECT_EQ(said.find("installed fonts"), std::string::npos) << said;
    }
  }
}

// The build is held on a promise, so both calls are certain to come before it ends.
TEST_F(FontCoverageCommand, CallsBeforeTheBuildEndsAreAnsweredWhenItDoes) {
  std::promise<void> release;
  auto released = release.get_future().share();
  int builds = 0;
  desktop.set_font_coverage([released, &builds]() -> Coverage {
    released.wait();
    ++builds;
    return std::optional(std::vector<CodeRange>{{0x12000, 0x123FF}});
  });
  start();
  EXPECT_FALSE(call_without_waiting()) << "no answer while the fonts are being read";
  EXPECT_FALSE(call_without_waiting());
  desktop.run_pending();
  EXPECT_FALSE(m_answers[0]->has_value());
  EXPECT_FALSE(m_answers[1]->has_value());

  // Must come before run_until_idle(), because the build cannot end while it waits for this
  // promise.
  release.set_value();
  desktop.run_until_idle();
  for (const auto& answer : m_answers) {
    ASSERT_TRUE(answer->has_value());
    EXPECT_TRUE((*answer)->ok);
    // The range in decimal: 0x12000 is 73728 and 0x123FF is 74751.
    EXPECT_EQ((*answer)->json, "[[73728,74751]]");
  }
  // Later calls are answered at once from the one build.
  const auto later = call_without_waiting();
  ASSERT_TRUE(later);
  EXPECT_EQ(later->json, "[[73728,74751]]");
  // Three calls, two during the build and one after it, share a single reading of the fonts.
  EXPECT_EQ(builds, 1);
}

}  // namespace
}  // namespace charvex::testing
