// The installed fonts' coverage as fontconfig reports it, from a private configuration
// whose fonts are the two fixture fonts (tests/unit/fixtures/fonts/make_fonts.py lists
// the code points each one maps).
#include "platform/linux/fc.coverage.hpp"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace charvex::linux_desktop {
namespace {

namespace fs = std::filesystem;

const fs::path fixture_fonts = fs::path(CHARVEX_FIXTURES_DIR) / "fonts";

class FontCoverage : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "charvex-fonts-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }

  // A configuration that reads only these font folders (or files) and keeps its cache
  // in the test's own folder.
  fs::path config_of(const std::vector<fs::path>& fonts) {
    const fs::path file = m_folder / "fonts.conf";
    std::ofstream out(file);
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
        << "<fontconfig>\n";
    for (const fs::path& font : fonts) out << "  <dir>" << font.string() << "</dir>\n";
    out << "  <cachedir>" << (m_folder / "cache").string() << "</cachedir>\n</fontconfig>\n";
    return file;
  }

  fs::path folder_with(const std::vector<std::string>& files) {
    static int count = 0;
    const fs::path folder = m_folder / ("fonts-" + std::to_string(++count));
    fs::create_directories(folder);
    for (const auto& name : files) fs::copy_file(fixture_fonts / name, folder / name);
    return folder;
  }

  fs::path m_folder;
};

std::vector<std::pair<char32_t, char32_t>> pairs(const std::vector<CodeRange>& ranges) {
  std::vector<std::pair<char32_t, char32_t>> out;
  for (const auto& range : ranges) out.emplace_back(range.first, range.last);
  return out;
}

using Pairs = std::vector<std::pair<char32_t, char32_t>>;

TEST_F(FontCoverage, IsTheUnionOfTheInstalledFontsCharacterSets) {
  const struct {
    const char* what;
    std::vector<std::string> fonts;
    Pairs expected;
  } cases[] = {
      {"one font: its own code points", {"coverage-a.ttf"},
       {{0x41, 0x43}, {0x2190, 0x2191}}},
      {"the other font", {"coverage-b.ttf"}, {{0x44, 0x44}, {0x12000, 0x12000},
                                              {0x1F600, 0x1F600}}},
      {"both: D joins A's run, the rest stays apart", {"coverage-a.ttf", "coverage-b.ttf"},
       {{0x41, 0x44}, {0x2190, 0x2191}, {0x12000, 0x12000}, {0x1F600, 0x1F600}}},
      {"no font at all", {}, {}},
  };
  for (const auto& c : cases) {
    const auto coverage = installed_font_coverage(config_of({folder_with(c.fonts)}));
    ASSERT_TRUE(coverage) << c.what << ": " << coverage.error();
    EXPECT_EQ(pairs(*coverage), c.expected) << c.what;
  }
}

TEST_F(FontCoverage, AnUnreadableConfigurationIsAnError) {
  const auto coverage = installed_font_coverage(m_folder / "no-such.conf");
  ASSERT_FALSE(coverage);
  EXPECT_NE(coverage.error().find("no-such.conf"), std::string::npos) << coverage.error();
}

TEST_F(FontCoverage, TheProcessConfigurationListsTheSystemFonts) {
  // Whatever is installed: the machine has at least one font with the Latin letters,
  // since the desktop backend needs one to draw anything.
  const auto coverage = installed_font_coverage();
  ASSERT_TRUE(coverage) << coverage.error();
  bool latin = false;
  for (const auto& range : *coverage) latin |= range.first <= U'a' && U'z' <= range.last;
  EXPECT_TRUE(latin);
  // The process's configuration lives until the process ends; the leak checker would
  // count it.
  FcFini();
}

}  // namespace
}  // namespace charvex::linux_desktop
