// The portable core reaches the system only through its per-platform sources: every other
// file of src/core includes standard C++ headers, the JSON library and its own headers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace charvex {
namespace {

namespace fs = std::filesystem;

bool is_per_platform(const fs::path& file) {
  const std::string stem = file.stem().string();
  return stem.ends_with("_posix") || stem.ends_with("_win32");
}

// A standard C++ header has neither an extension nor a folder: <unistd.h>, <sys/stat.h>,
// <windows.h> and <gtk/gtk.h> all fail this.
bool allowed(const std::string& header) {
  if (header == "nlohmann/json.hpp") return true;
  return header.find('.') == std::string::npos && header.find('/') == std::string::npos;
}

TEST(PortableCore, IncludesNoPlatformHeaderOutsideItsPerPlatformSources) {
  const std::regex angle_include(R"(^\s*#\s*include\s*<([^>]+)>)");
  int files = 0;
  int per_platform = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(CHARVEX_SOURCE_DIR) / "src" / "core")) {
    const fs::path file = entry.path();
    if (file.extension() != ".cpp" && file.extension() != ".hpp") continue;
    if (is_per_platform(file)) {
      ++per_platform;
      continue;
    }
    ++files;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      std::smatch match;
      if (std::regex_search(line, match, angle_include)) {
        EXPECT_TRUE(allowed(match[1].str())) << file.filename() << ": " << line;
      }
    }
  }
  EXPECT_GT(files, 10);
  EXPECT_GE(per_platform, 1) << "the atomic replace has a per-platform source";
}

struct HeaderCase {
  const char* header;
  bool expected;
};

TEST(PortableCore, TellsStandardHeadersFromPlatformOnes) {
  const HeaderCase cases[] = {
      {"filesystem", true}, {"cstdio", true},      {"nlohmann/json.hpp", true},
      {"unistd.h", false},  {"sys/stat.h", false}, {"windows.h", false},
      {"gtk/gtk.h", false}, {"X11/Xlib.h", false}, {"stdio.h", false},
  };
  for (const auto& c : cases) EXPECT_EQ(allowed(c.header), c.expected) << c.header;
}

}  // namespace
}  // namespace charvex
