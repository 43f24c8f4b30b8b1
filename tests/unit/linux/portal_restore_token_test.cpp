/*
 * Exercises the small file that keeps a portal restore token between runs, through
 * read_restore_token and write_restore_token on real files. Each test gets an empty folder of its
 * own and either writes through the functions or places raw bytes, a folder or a FIFO at the
 * token's path. Reading has three outcomes that the tests keep apart: an error, success without a
 * token, and success with one.
 */
#include "platform/linux/portal.restore_token.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../faulty_files.hpp"

namespace charvex::linux_desktop {
namespace {

// Gives each test a fresh folder and removes it afterwards, so a test may assume that no token
// file exists when it starts.
class PortalRestoreToken : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test processes that run at the same time out of each
    // other's folders.
    m_folder = std::filesystem::temp_directory_path() /
               ("charvex-token-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An earlier process with the same id may have ended before its TearDown.
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder);
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }

  std::filesystem::path file() const { return m_folder / restore_token_file_name; }
  // Writes the bytes as they are, past the checks of write_restore_token, and replaces what the
  // file held.
  void put(const std::string& bytes) const {
    std::ofstream out(file(), std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::filesystem::path m_folder;
};

TEST_F(PortalRestoreToken, NoFileIsNoToken) {
  Result<std::optional<std::string>> token = read_restore_token(file());
  ASSERT_TRUE(token) << token.error();
  EXPECT_FALSE(token->has_value());
}

TEST_F(PortalRestoreToken, WhatIsWrittenIsReadBack) {
  // 512 characters is the longest token accepted; the tests below refuse 513. From the second
  // round on, the write replaces an existing file.
  const std::vector<std::string> tokens = {
      "7b0a3c2e-51f8-4c84-9f0e-2f7c1f1d9a10", "x", std::string(512, 'k')};
  for (const std::string& written : tokens) {
    ASSERT_TRUE(write_restore_token(file(), written)) << written;
    Result<std::optional<std::string>> token = read_restore_token(file());
    ASSERT_TRUE(token) << token.error();
    EXPECT_EQ(token->value_or("(none)"), written);
  }
  // The replace leaves no temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(PortalRestoreToken, AFileWithoutALineEndIsReadToo) {
  put("abc-123");
  Result<std::optional<std::string>> token = read_restore_token(file());
  ASSERT_TRUE(token) << token.error();
  EXPECT_EQ(token->value_or("(none)"), "abc-123");
}

TEST_F(PortalRestoreToken, FilesThatHoldNoTokenAreRefused) {
  // The entry with a NUL inside passes its length, 7, because the string would otherwise end after
  // "abc".
  const std::vector<std::pair<const char*, std::string>> bad = {
      {"empty", ""},
      {"a line end alone", "\n"},
      {"two lines", "abc\ndef\n"},
      {"a space inside", "abc def\n"},
      {"a control character", std::string("abc\0def", 7)},
      {"bytes beyond ASCII", "abc\xc3\xa9\n"},
      {"longer than a token", std::string(513, 'k') + "\n"},
      {"much longer", std::string(100000, 'k')},
  };
  for (const auto& [what, bytes] : bad) {
    put(bytes);
    Result<std::optional<std::string>> token = read_restore_token(file());
    EXPECT_FALSE(token) << what << " read as " << (token ? token->value_or("(none)") : "");
  }
}

TEST_F(PortalRestoreToken, AFolderOrAFifoInItsPlaceIsAnErrorAndNoWait) {
  std::filesystem::create_directory(file());
  EXPECT_FALSE(read_restore_token(file()));
  // mkfifo fails when the path exists, so the folder has to go first.
  std::filesystem::remove(file());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  // A FIFO without a writer would block a plain read for ever.
  EXPECT_FALSE(read_restore_token(file()));
}

TEST_F(PortalRestoreToken, TokensTheReadingWouldRefuseAreNotWritten) {
  // "a\n" is refused here although a file may end its line: the line end is no part of the token.
  for (const std::string& token : {std::string(), std::string("a b"), std::string("a\n"),
                                   std::string(513, 'k')}) {
    EXPECT_FALSE(write_restore_token(file(), token)) << token;
    EXPECT_FALSE(std::filesystem::exists(file())) << token;
  }
}

TEST_F(PortalRestoreToken, AFailedWriteKeepsTheOldToken) {
  ASSERT_TRUE(write_restore_token(file(), "old-token"));
  testing::FaultyOps ops;
  // The fault comes at the rename, the step that would put the new content in the old file's
  // place.
  ops.failing = testing::FaultyOps::Step::rename;
  Status written = write_restore_token(file(), "new-token", ops);
  EXPECT_FALSE(written);
  // The message has to name the step that failed.
  EXPECT_NE(written.error().find("rename"), std::string::npos) << written.error();
  Result<std::optional<std::string>> token = read_restore_token(file());
  ASSERT_TRUE(token) << token.error();
  EXPECT_EQ(token->value_or("(none)"), "old-token");
}

}  // namespace
}  // namespace charvex::linux_desktop
