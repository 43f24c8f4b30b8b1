#include "core/atomic_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace charvex {
namespace {

namespace fs = std::filesystem;

class ReplaceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    m_folder = fs::temp_directory_path() / ("charvex-replace-test-" + std::to_string(random()));
    fs::create_directories(m_folder);
    m_path = m_folder / "state.json";
  }
  void TearDown() override {
    fail_replace_file_at(std::nullopt);
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }

  std::string read_file() const {
    std::ifstream in(m_path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_folder)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  fs::path m_folder;
  fs::path m_path;
};

TEST_F(ReplaceFile, CreatesTheFileAndReplacesItWhole) {
  ASSERT_TRUE(replace_file(m_path, "first, and longer"));
  EXPECT_EQ(read_file(), "first, and longer");
  ASSERT_TRUE(replace_file(m_path, std::string("se\0cond", 7)));
  EXPECT_EQ(read_file(), std::string("se\0cond", 7));
  ASSERT_TRUE(replace_file(m_path, ""));
  EXPECT_EQ(read_file(), "");
  EXPECT_EQ(files(), std::vector<std::string>{"state.json"});
}

struct FailureCase {
  const char* what;
  ReplaceStep step;
  const char* error_starts;
};

const FailureCase failure_cases[] = {
    {"the temporary file cannot be created", ReplaceStep::open, "open:"},
    {"the write is cut short", ReplaceStep::write, "write:"},
    {"the flush to the disk fails", ReplaceStep::sync, "fsync:"},
    {"the rename fails", ReplaceStep::rename, "rename:"},
};

TEST_F(ReplaceFile, LeavesTheOldFileAndNoTemporaryFileWhenAStepFails) {
  for (const auto& c : failure_cases) {
    ASSERT_TRUE(replace_file(m_path, "old content"));
    fail_replace_file_at(c.step);
    const Status status = replace_file(m_path, "new content");
    fail_replace_file_at(std::nullopt);
    ASSERT_FALSE(status) << c.what;
    EXPECT_TRUE(status.error().starts_with(c.error_starts)) << c.what << ": " << status.error();
    EXPECT_EQ(read_file(), "old content") << c.what;
    EXPECT_EQ(files(), std::vector<std::string>{"state.json"}) << c.what;
  }
}

TEST_F(ReplaceFile, FailsWithoutCreatingAnythingWhenTheFolderIsMissing) {
  const fs::path missing = m_folder / "missing" / "state.json";
  const Status status = replace_file(missing, "x");
  EXPECT_FALSE(status);
  EXPECT_FALSE(fs::exists(missing.parent_path()));
}

TEST_F(ReplaceFile, FailsAndKeepsTheTargetWhenTheTargetIsAFolder) {
  fs::create_directories(m_path / "inside");
  const Status status = replace_file(m_path, "x");
  EXPECT_FALSE(status);
  EXPECT_TRUE(fs::is_directory(m_path / "inside"));
  EXPECT_EQ(files(), std::vector<std::string>{"state.json"});
}

}  // namespace
}  // namespace charvex
