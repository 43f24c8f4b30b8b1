/*
 * Runs replace_file against a real folder on disk and checks what is left there afterwards. The
 * fixture gives each test its own folder and one target path; a test then replaces the target with
 * the system's own calls or through a FaultyOps that makes a step fail or behave oddly, and looks
 * at the returned status, the bytes at the target or the names in the folder. The last test writes
 * nothing: it checks that temporary_path and is_temporary_of agree on the form of a temporary
 * name.
 */
#include "core/atomic_file.hpp"

#include <gtest/gtest.h>

#include "faulty_files.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace charvex {
namespace {

namespace fs = std::filesystem;
using testing::FaultyOps;

class ReplaceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    m_folder = fs::temp_directory_path() / ("charvex-replace-test-" + std::to_string(random()));
    fs::create_directories(m_folder);
    m_path = m_folder / "state.json";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }

  // A missing file also reads as an empty string, so a test that expects empty content needs
  // files() as well to know that the file exists.
  std::string read_file() const {
    std::ifstream in(m_path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // A directory iterator promises no order and the names are returned unsorted; the comparisons
  // here work because they expect one name at most.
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
  // The explicit 7 keeps the bytes after the zero. The new content is also shorter than the 17
  // bytes before it, so an old tail left behind would show.
  ASSERT_TRUE(replace_file(m_path, std::string("se\0cond", 7)));
  EXPECT_EQ(read_file(), std::string("se\0cond", 7));
  ASSERT_TRUE(replace_file(m_path, ""));
  EXPECT_EQ(read_file(), "");
  EXPECT_EQ(files(), std::vector<std::string>{"state.json"});
}

struct FailureCase {
  const char* what;
  FaultyOps::Step step;
  // The part before the colon comes from replace_file, since FaultyOps returns only the text after
  // it.
  const char* expected_error;
};

const FailureCase failure_cases[] = {
    {"the temporary file cannot be created", FaultyOps::Step::open, "open: Permission denied"},
    {"the write is cut short", FaultyOps::Step::write, "write: No space left on device"},
    {"the flush to the disk fails", FaultyOps::Step::flush, "flush: Input/output error"},
    {"the close fails", FaultyOps::Step::close, "close: Input/output error"},
    {"the rename fails", FaultyOps::Step::rename, "rename: Read-only file system"},
};

TEST_F(ReplaceFile, LeavesTheOldFileAndNoTemporaryFileWhenAStepFails) {
  for (const auto& c : failure_cases) {
    // Written afresh with the system's own calls, so that every case starts from a known file
    // whatever the previous one did.
    ASSERT_TRUE(replace_file(m_path, "old content"));
    FaultyOps ops;
    ops.failing = c.step;
    const Status status = replace_file(m_path, "new content", ops);
    ASSERT_FALSE(status) << c.what;
    EXPECT_EQ(status.error(), c.expected_error) << c.what;
    EXPECT_EQ(read_file(), "old content") << c.what;
    EXPECT_EQ(files(), std::vector<std::string>{"state.json"}) << c.what;
  }
}

TEST_F(ReplaceFile, WritesEverythingWhenTheSystemTakesFewBytesAtATime) {
  FaultyOps ops;
  ops.write_limit = 3;
  // These 19 bytes, at no more than 3 a time, take at least seven writes, so replace_file must
  // carry on from where each short write ended.
  const std::string content = "{\"counts\":{\"\xC3\xA9\":3}}";
  ASSERT_TRUE(replace_file(m_path, content, ops));
  EXPECT_EQ(read_file(), content);
}

TEST_F(ReplaceFile, FailsWhenAWriteAcceptsNoBytes) {
  ASSERT_TRUE(replace_file(m_path, "old content"));
  FaultyOps ops;
  // Zero bytes without an error is no progress. FaultyOps reports no failure here, so replace_file
  // has to turn it into one; retrying would never end.
  ops.accepts_nothing = true;
  const Status status = replace_file(m_path, "new content", ops);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "write: no bytes accepted");
  EXPECT_EQ(read_file(), "old content");
  EXPECT_EQ(files(), std::vector<std::string>{"state.json"});
}

TEST_F(ReplaceFile, PicksAnotherTemporaryNameWhenOneIsTaken) {
  FaultyOps ops;
  ops.names_taken = 3;
  ASSERT_TRUE(replace_file(m_path, "content", ops));
  EXPECT_EQ(read_file(), "content");
  ASSERT_EQ(ops.tried.size(), 4u);
  for (const auto& name : ops.tried) EXPECT_TRUE(is_temporary_of(m_path, name)) << name;
  EXPECT_EQ(files(), std::vector<std::string>{"state.json"});
}

TEST_F(ReplaceFile, GivesUpWhenEveryTemporaryNameIsTaken) {
  FaultyOps ops;
  // The search for a free name must be bounded: after 1000 refusals the next try would succeed,
  // and no error would come back.
  ops.names_taken = 1000;
  const Status status = replace_file(m_path, "content", ops);
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().starts_with("open: ")) << status.error();
  EXPECT_TRUE(files().empty());
}

TEST_F(ReplaceFile, FailsWithoutCreatingAnythingWhenTheFolderIsMissing) {
  const fs::path missing = m_folder / "missing" / "state.json";
  const Status status = replace_file(missing, "x");
  EXPECT_FALSE(status);
  EXPECT_FALSE(fs::exists(missing.parent_path()));
}

TEST_F(ReplaceFile, FailsAndKeepsTheTargetWhenTheTargetIsAFolder) {
  // A folder at the target lets the earlier steps succeed and stops the rename, so the temporary
  // file already exists by then and has to be removed again.
  fs::create_directories(m_path / "inside");
  const Status status = replace_file(m_path, "x");
  EXPECT_FALSE(status);
  EXPECT_TRUE(status.error().starts_with("rename: ")) << status.error();
  EXPECT_TRUE(fs::is_directory(m_path / "inside"));
  EXPECT_EQ(files(), std::vector<std::string>{"state.json"});
}

struct TemporaryNameCase {
  const char* what;
  fs::path candidate;
  bool expected;
};

TEST(TemporaryNames, AreTheTargetsNameANumberAndTmpInTheSameFolder) {
  const fs::path target = fs::path("/home/u/.config/dev.charvex.app") / "state.json";
  const fs::path folder = target.parent_path();
  const TemporaryNameCase cases[] = {
      {"a short number", folder / "state.json.7.tmp", true},
      {"a long number", folder / "state.json.18446744073709551615.tmp", true},
      {"what an earlier build left (a 32-bit number)", folder / "state.json.3735928559.tmp",
       true},
      {"no number", folder / "state.json..tmp", false},
      {"letters in the number", folder / "state.json.12a4.tmp", false},
      {"a number longer than 64 bits can be written", folder / "state.json.123456789012345678901.tmp",
       false},
      {"another file's temporary", folder / "other.json.12.tmp", false},
      {"a name that only starts like it", folder / "state.jsonx.12.tmp", false},
      {"another ending", folder / "state.json.12.bak", false},
      {"the target itself", target, false},
      {"a kept copy", folder / "state.json.damaged", false},
      {"the same name in another folder", fs::path("/tmp") / "state.json.12.tmp", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_temporary_of(target, c.candidate), c.expected) << c.what;
  }
  // Zero and the largest 64-bit value, which has 20 digits, are the ends of the range; a name made
  // from either must be recognised again.
  for (std::uint64_t number : {0ull, 42ull, 18446744073709551615ull}) {
    const fs::path made = temporary_path(target, number);
    EXPECT_EQ(made.parent_path(), folder);
    EXPECT_EQ(made.filename().string(), "state.json." + std::to_string(number) + ".tmp");
    EXPECT_TRUE(is_temporary_of(target, made)) << made;
  }
}

}  // namespace
}  // namespace charvex
