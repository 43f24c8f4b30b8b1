// The configuration the entry point hands to the shell, checked against the program's
// published values and the source files it carries; and the rule that the backends never
// reach into the application.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/shell_config.hpp"
#include "app_fixture.hpp"

namespace charvex {
namespace {

// Compares what shell_config() hands out with literal values and with the files below this
// directory: the window's settings, its background colour, the icon and the page files. The
// callbacks in the configuration are called directly, so no window is needed. The last test leaves
// the configuration aside and reads the backend sources line by line, looking for includes of the
// application.
const std::filesystem::path source_dir = CHARVEX_SOURCE_DIR;

TEST(ShellConfig, CarriesThePanelWindowAndItsPolicy) {
  const platform::ShellConfig config = shell_config();
  struct Case {
    const char* what;
    std::string actual;
    std::string expected;
  };
  // Numbers are turned into text so that one table can hold every setting, and a failing row does
  // not stop the others.
  const Case cases[] = {
      {"identifier", config.identifier, "dev.charvex.app"},
      {"label", config.panel_label, "panel"},
      {"title", config.panel_title, "Charvex"},
      {"width", std::to_string(config.panel_width), "620"},
      {"height", std::to_string(config.panel_height), "460"},
      {"page", config.panel_page, "index.html"},
      {"content security policy", config.content_security_policy,
       "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST(ShellConfig, ThePanelBackgroundIsThePagesOwn) {
  // The colour the window shows before the page paints is the one the page paints.
  const std::string style = testing::read_file(source_dir / "ui" / "style.css");
  const std::string declaration = "--bg: #";
  const auto at = style.find(declaration);
  ASSERT_NE(at, std::string::npos);
  // The first "--bg: #" in the style sheet is the one that counts, with the six characters after
  // it. A later declaration of the same property is not looked at.
  const std::string page_colour = style.substr(at + declaration.size(), 6);
  char configured[7];
  // Six digits and the terminator fill the seven bytes. Leading zeros are kept, so 0x0a0b0c
  // becomes "0a0b0c", and the digits are lower case, so the style sheet has to write the colour
  // that way too.
  std::snprintf(configured, sizeof configured, "%06x", shell_config().panel_background);
  EXPECT_EQ(configured, page_colour);
}

TEST(ShellConfig, AWebViewThatCannotBeBroughtBackIsReported) {
  const platform::ShellConfig config = shell_config();
  ASSERT_TRUE(config.on_view_lost);
  ::testing::internal::CaptureStderr();
  // Called while stderr is being captured, so the message is compared whole, with its line break.
  config.on_view_lost();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "charvex: the web view failed and could not be brought back\n");
}

TEST(ShellConfig, TheIconIsTheIconSetsThirtyTwoPixelPicture) {
  const platform::ShellConfig config = shell_config();
  const std::string expected = testing::read_file(source_dir / "icons" / "32x32.png");
  // Two empty strings would be equal, so an empty expected picture must not reach the comparison.
  ASSERT_FALSE(expected.empty());
  // Built with an explicit length, because a PNG holds zero bytes that would end a C string early.
  const std::string actual(reinterpret_cast<const char*>(config.icon_png.data()),
                           config.icon_png.size());
  EXPECT_EQ(actual, expected);
}

TEST(ShellConfig, ServesThePageFilesByPathAndNothingElse) {
  const platform::ShellConfig config = shell_config();
  ASSERT_TRUE(config.find_page_file);
  struct Case {
    const char* path;
    std::optional<std::filesystem::path> file;  // nothing: not served
    const char* mime_type;
  };
  // Only the exact paths with a leading slash are served. "/../ui/index.html" would lead to a real
  // file if it were resolved, and is still expected to give nothing.
  const Case cases[] = {
      {"/index.html", source_dir / "ui" / "index.html", "text/html; charset=utf-8"},
      {"/style.css", source_dir / "ui" / "style.css", "text/css; charset=utf-8"},
      {"/app.js", source_dir / "ui" / "app.js", "text/javascript; charset=utf-8"},
      {"index.html", std::nullopt, ""},
      {"/", std::nullopt, ""},
      {"/state.json", std::nullopt, ""},
      {"/../ui/index.html", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const auto served = config.find_page_file(c.path);
    // Fatal, so that below this line a served file means an expected file as well, and both can be
    // read.
    ASSERT_EQ(served.has_value(), c.file.has_value()) << c.path;
    if (!served) continue;
    EXPECT_EQ(std::string(served->bytes), testing::read_file(*c.file)) << c.path;
    EXPECT_EQ(served->mime_type, c.mime_type) << c.path;
  }
}

// Every backend is built from the configuration alone, so a second one needs nothing of
// the first's and the application stays portable.
TEST(Layout, NoBackendSourceIncludesTheApplication) {
  std::size_t scanned = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(source_dir / "src" / "platform")) {
    if (!entry.is_regular_file()) continue;
    const auto extension = entry.path().extension();
    if (extension != ".cpp" && extension != ".hpp") continue;
    ++scanned;
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      EXPECT_FALSE(line.starts_with("#include \"app/"))
          << entry.path().string() << ":" << number << ": " << line;
    }
  }
  // Without a lower bound the test would pass on a directory that holds no source files.
  EXPECT_GT(scanned, 10u);
}

}  // namespace
}  // namespace charvex
