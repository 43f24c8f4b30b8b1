// The atomic replace of the store's file while another program holds the target open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/atomic_file.hpp"
#include "platform/windows/win32.include.hpp"

namespace charvex {
namespace {

namespace fs = std::filesystem;

// The access and share values go unchanged into CreateFileW, so a row describes the other
// program's handle; the text labels a failure.
struct HoldCase {
  const char* what;
  DWORD access;
  DWORD share;
};

// Every way of holding the file that does not share its deletion keeps it from being
// replaced.
const HoldCase hold_cases[] = {
    {"a reader that shares reading only", GENERIC_READ, FILE_SHARE_READ},
    {"a reader that shares reading and writing", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE},
    {"a writer that shares nothing", GENERIC_WRITE, 0},
};

// Binary mode keeps line ends as stored. A file that cannot be opened reads as an empty string,
// which matches neither of the contents the test expects.
std::string content_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Directory order is unspecified, so comparing the result with a list works here because one name
// is expected.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

TEST(ReplaceFileOnWindows, FailsCleanlyWhileTheTargetIsHeldAndSucceedsOnceItIsLetGo) {
  // The process id keeps test processes that run at the same time out of one another's folder.
  const fs::path folder = fs::temp_directory_path() / ("charvex-held-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(folder);
  const fs::path path = folder / "state.json";
  for (const HoldCase& c : hold_cases) {
    // The first round creates the file; later rounds overwrite the "new content" left by the round
    // before, so the check for "old content" cannot pass on a leftover.
    ASSERT_TRUE(replace_file(path, "old content")) << c.what;
    HANDLE held = CreateFileW(path.c_str(), c.access, c.share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << c.what;
    // The result is kept and the handle closed before anything is asserted: a failing ASSERT
    // leaves the test at once and would leave the file held.
    const Status refused = replace_file(path, "new content");
    CloseHandle(held);
    ASSERT_FALSE(refused) << c.what;
    EXPECT_TRUE(refused.error().starts_with("rename:")) << c.what << ": " << refused.error();
    EXPECT_EQ(content_of(path), "old content") << c.what;
    // A temporary file left behind by the refused replace would show up as a second name.
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"state.json"}) << c.what;

    // The same call on the same path now succeeds, so the open handle alone caused the refusal.
    ASSERT_TRUE(replace_file(path, "new content")) << c.what;
    EXPECT_EQ(content_of(path), "new content") << c.what;
  }
  // With an error code remove_all reports a failed clean-up instead of throwing, and the test's
  // result stands.
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace charvex
