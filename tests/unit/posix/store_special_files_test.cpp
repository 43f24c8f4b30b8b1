// The store against files that are neither regular files nor folders: a FIFO, which would
// block a plain read until some writer came, and a device, which is never ours to move.
// POSIX only: Windows has no such files at a path.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/store.hpp"

namespace charvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Long enough for any busy machine to finish a read that does not wait.
constexpr auto read_deadline = 20s;

class StoreSpecialFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    m_root = fs::temp_directory_path() / ("charvex-special-test-" + std::to_string(random()));
    m_path = m_root / "dev.charvex.app" / "state.json";
    fs::create_directories(m_path.parent_path());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
  }

  Store::Reporter reporter() {
    return [this](std::string_view line) {
      std::lock_guard lock(m_mutex);
      m_lines.emplace_back(line);
    };
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(m_mutex);
    return m_lines;
  }

  // Runs `read` within the deadline. A read blocked in a FIFO's opening is let go by
  // opening the FIFO for writing, and the test fails.
  template <class Read>
  auto without_waiting(const fs::path& fifo, Read read) {
    auto future = std::async(std::launch::async, read);
    if (future.wait_for(read_deadline) != std::future_status::ready) {
      ADD_FAILURE() << "the read waited for a writer of " << fifo;
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    return future.get();
  }

  static std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path m_root;
  fs::path m_path;
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

TEST_F(StoreSpecialFiles, TheRegularFileReadNeverWaitsOnAFifoAndRefusesIt) {
  ASSERT_EQ(::mkfifo(m_path.c_str(), 0600), 0) << std::strerror(errno);
  // The look before the read is skipped here: this is the FIFO that arrives after it.
  const auto got = without_waiting(m_path, [&] { return read_regular_file(m_path, 1000); });
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "not a regular file");
}

TEST_F(StoreSpecialFiles, AFifoInPlaceOfTheFileIsSaidAtStartAndKeptAsideByTheFirstSave) {
  ASSERT_EQ(::mkfifo(m_path.c_str(), 0600), 0) << std::strerror(errno);
  Store store = without_waiting(m_path, [&] { return Store::load(m_path, reporter()); });
  const std::string start_line =
      "state.json is damaged (a FIFO, not a regular file); starting from the defaults; the "
      "old file is kept as state.json.damaged when the first change is saved";
  EXPECT_EQ(lines(), std::vector<std::string>{start_line});
  EXPECT_EQ(store.settings(), Settings{});

  store.record_pick("a");
  ASSERT_TRUE(store.flush());
  EXPECT_TRUE(fs::is_fifo(m_path.string() + ".damaged"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(m_path)));
  EXPECT_EQ(read_bytes(m_path), R"({"counts":{"a":1},"settings":{"hotkey":"Ctrl+Alt+U",)"
                                R"("insert_mode":"type","sheets":null}})");
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         start_line, m_path.string() + " could not be read; its old content is "
                                                       "kept in " + m_path.string() + ".damaged"}));
}

struct DeviceCase {
  const char* what;
  bool through_a_link;
};

TEST_F(StoreSpecialFiles, ADeviceIsNeverMovedNorReplacedAndEverySaveSaysSo) {
  const DeviceCase cases[] = {
      {"a device in place of the file", false},
      {"a link to a device elsewhere", true},
  };
  for (const auto& c : cases) {
    fs::remove_all(m_root);
    fs::create_directories(m_path.parent_path());
    m_lines.clear();
    // A device of our own making, like /dev/null (1, 3), so that nothing of the system's
    // is at stake if the store moved it.
    const fs::path device = c.through_a_link ? m_root / "devices" / "null" : m_path;
    fs::create_directories(device.parent_path());
    if (::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
      GTEST_SKIP() << "cannot make a device here: " << std::strerror(errno);
    }
    if (c.through_a_link) fs::create_symlink(device, m_path);

    Store store = Store::load(m_path, reporter());
    store.record_pick("a");
    const Status saved = store.flush();
    ASSERT_FALSE(saved) << c.what;
    EXPECT_EQ(saved.error(),
              "could not save state.json: could not keep the old file: a character device, "
              "which is never moved or replaced")
        << c.what;
    EXPECT_EQ(lines(), (std::vector<std::string>{"could not read " + m_path.string() +
                                                     ": a character device, not a regular file",
                                                 saved.error()}))
        << c.what;
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status(device))) << c.what;
    EXPECT_EQ(fs::is_symlink(m_path), c.through_a_link) << c.what;
    EXPECT_FALSE(fs::exists(fs::symlink_status(device.string() + ".damaged"))) << c.what;
  }
}

}  // namespace
}  // namespace charvex
