// The socket that keeps one copy at a time where there is no session bus: two or more
// channels of this process stand for copies of the program (their locks exclude each other
// as those of two processes do), in a runtime folder of the test's own.
#include "platform/linux/unix.instance.hpp"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <latch>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace charvex::linux_desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::Delivery;
using platform::InstanceChannel;
using platform::InstanceRequest;
using platform::Ownership;

constexpr const char* identifier = "dev.charvex.app";
// Long enough for any busy machine to carry a request that nothing holds up.
constexpr auto arrival_deadline = 20s;

// GLib's default main context run on a thread of its own, as the running copy's UI thread
// runs it; a channel claimed on a thread without a context of its own serves its requests
// there. Channels it serves are made before it and so destroyed after its loop has ended.
class LoopThread {
 public:
  LoopThread() : m_context(g_main_context_ref(g_main_context_default())) {
    m_thread = std::thread([this] {
      m_id = std::this_thread::get_id();
      m_started.count_down();
      while (!m_stop) g_main_context_iteration(m_context, TRUE);
    });
    m_started.wait();
  }
  ~LoopThread() {
    stop();
    g_main_context_unref(m_context);
  }
  // Ends the loop; a channel served by it may be destroyed after this.
  void stop() {
    if (!m_thread.joinable()) return;
    m_stop = true;
    g_main_context_wakeup(m_context);
    m_thread.join();
  }
  std::thread::id id() const { return m_id; }

 private:
  GMainContext* m_context;
  std::atomic<bool> m_stop{false};
  std::latch m_started{1};
  std::thread::id m_id;
  std::thread m_thread;
};

// What reached a running copy's handler, and on which thread.
class Received {
 public:
  std::function<void(InstanceRequest)> handler() {
    return [this](InstanceRequest request) {
      std::lock_guard lock(m_mutex);
      m_requests.push_back(request);
      m_threads.push_back(std::this_thread::get_id());
      m_changed.notify_all();
    };
  }
  // The requests once there are `count` of them, or what came by the deadline.
  std::vector<InstanceRequest> wait_for(std::size_t count) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, arrival_deadline, [&] { return m_requests.size() >= count; });
    return m_requests;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(m_mutex);
    return m_threads;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<InstanceRequest> m_requests;
  std::vector<std::thread::id> m_threads;
};

class InstanceSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    m_folder = fs::temp_directory_path() / ("charvex-runtime-test-" + std::to_string(random()));
    fs::create_directory(m_folder);
    fs::permissions(m_folder, fs::perms::owner_all, fs::perm_options::replace);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }

  std::unique_ptr<InstanceChannel> channel(const fs::path& folder) {
    return create_socket_instance_channel(folder.string(), identifier);
  }
  std::unique_ptr<InstanceChannel> channel() { return channel(m_folder); }
  fs::path socket_path() const { return m_folder / (std::string(identifier) + ".socket"); }

  // A connection to the running copy's socket, as any program of the user could make.
  int connect_raw() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path().c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    return fd;
  }

  fs::path m_folder;
};

TEST_F(InstanceSocket, TheFirstClaimRunsAndLaterOnesFindItTaken) {
  auto running = channel();
  LoopThread loop;
  // The socket's own mode is set, whatever the umask would have given it.
  const mode_t old_mask = ::umask(0);
  const Result<Ownership> first = running->claim();
  ::umask(old_mask);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, Ownership::claimed);

  struct stat info {};
  ASSERT_EQ(::lstat(socket_path().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  auto later = channel();
  for (int attempt = 0; attempt < 2; ++attempt) {
    const Result<Ownership> again = later->claim();
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, Ownership::taken) << "attempt " << attempt;
  }
  // The running copy claiming again stays the running copy.
  EXPECT_EQ(*running->claim(), Ownership::claimed);
  EXPECT_FALSE(later->wait_until_gone(50ms));
}

TEST_F(InstanceSocket, RequestsReachTheRunningCopysHandlerOnItsLoopInOrder) {
  Received received;
  auto running = channel();
  running->set_request_handler(received.handler());
  LoopThread loop;
  ASSERT_EQ(*running->claim(), Ownership::claimed);

  const std::vector<InstanceRequest> sent = {InstanceRequest::open_panel, InstanceRequest::quit,
                                             InstanceRequest::toggle_panel,
                                             InstanceRequest::open_panel};
  for (InstanceRequest request : sent) {
    auto later = channel();
    const Result<Delivery> delivery = later->send(request);
    ASSERT_TRUE(delivery) << delivery.error();
    EXPECT_EQ(*delivery, Delivery::delivered);
  }
  EXPECT_EQ(received.wait_for(sent.size()), sent);
  for (std::thread::id thread : received.threads()) EXPECT_EQ(thread, loop.id());
}

TEST_F(InstanceSocket, APeerThatSaysNothingOrNonsenseHoldsNoRequestUp) {
  Received received;
  auto running = channel();
  running->set_request_handler(received.handler());
  LoopThread loop;
  ASSERT_EQ(*running->claim(), Ownership::claimed);

  const int silent = connect_raw();
  const int talker = connect_raw();
  const std::string nonsense = "open the panel, please, and then do a great many other things\n";
  ASSERT_EQ(::send(talker, nonsense.data(), nonsense.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(nonsense.size()));
  // The nonsense gets no answer: the copy closes the connection.
  char reply[8];
  EXPECT_EQ(::recv(talker, reply, sizeof reply, 0), 0);

  auto later = channel();
  const Result<Delivery> delivery = later->send(InstanceRequest::quit);
  ASSERT_TRUE(delivery) << delivery.error();
  EXPECT_EQ(*delivery, Delivery::delivered);
  EXPECT_EQ(received.wait_for(1), std::vector{InstanceRequest::quit});
  ::close(silent);
  ::close(talker);
}

TEST_F(InstanceSocket, AfterTheRunningCopyEndsNobodyRunsAndTheNextClaimRuns) {
  auto later = channel();
  // Nothing has ever run in the folder.
  EXPECT_EQ(*later->send(InstanceRequest::open_panel), Delivery::nobody_running);
  EXPECT_TRUE(later->wait_until_gone(0ms));

  {
    auto running = channel();
    LoopThread loop;
    ASSERT_EQ(*running->claim(), Ownership::claimed);
    loop.stop();
  }
  // A copy that ended takes its socket along.
  EXPECT_FALSE(fs::exists(fs::symlink_status(socket_path())));
  EXPECT_TRUE(later->wait_until_gone(0ms));
  EXPECT_EQ(*later->send(InstanceRequest::quit), Delivery::nobody_running);

  Received received;
  auto next = channel();
  next->set_request_handler(received.handler());
  LoopThread loop;
  ASSERT_EQ(*next->claim(), Ownership::claimed);
  EXPECT_EQ(*later->send(InstanceRequest::open_panel), Delivery::delivered);
  EXPECT_EQ(received.wait_for(1), std::vector{InstanceRequest::open_panel});
}

TEST_F(InstanceSocket, TheSocketOfAKilledCopyIsStaleAndReplaced) {
  // A copy killed while it runs: its socket stays at the path, its lock goes with it.
  const pid_t copy = ::fork();
  ASSERT_GE(copy, 0);
  if (copy == 0) {
    auto killed = channel();
    const Result<Ownership> owned = killed->claim();
    ::kill(::getpid(), owned && *owned == Ownership::claimed ? SIGKILL : SIGTERM);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(copy, &status, 0), copy);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(WTERMSIG(status), SIGKILL) << "the child copy could not claim";
  struct stat info {};
  ASSERT_EQ(::lstat(socket_path().c_str(), &info), 0);
  ASSERT_TRUE(S_ISSOCK(info.st_mode));

  auto later = channel();
  EXPECT_EQ(*later->send(InstanceRequest::open_panel), Delivery::nobody_running);
  EXPECT_TRUE(later->wait_until_gone(0ms));

  Received received;
  auto next = channel();
  next->set_request_handler(received.handler());
  LoopThread loop;
  const Result<Ownership> owned = next->claim();
  ASSERT_TRUE(owned) << owned.error();
  EXPECT_EQ(*owned, Ownership::claimed);
  EXPECT_EQ(*later->send(InstanceRequest::open_panel), Delivery::delivered);
  EXPECT_EQ(received.wait_for(1), std::vector{InstanceRequest::open_panel});
}

TEST_F(InstanceSocket, WaitingForACopyAskedToQuitWaitsForItsProcessToEnd) {
  int ready[2];
  int proceed[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(proceed, O_CLOEXEC), 0);
  const pid_t copy = ::fork();
  ASSERT_GE(copy, 0);
  if (copy == 0) {
    // The copy serves until a quit comes and ends its channel, as the program does at
    // its end; its process ends only when the test lets it.
    bool quit = false;
    {
      auto running = channel();
      running->set_request_handler(
          [&](InstanceRequest request) { quit = request == InstanceRequest::quit; });
      const Result<Ownership> owned = running->claim();
      if (!owned || *owned != Ownership::claimed) ::_exit(2);
      if (::write(ready[1], "r", 1) != 1) ::_exit(3);
      while (!quit) g_main_context_iteration(nullptr, TRUE);
    }
    char go = 0;
    ::_exit(::read(proceed[0], &go, 1) == 1 ? 0 : 4);
  }
  ::close(ready[1]);
  ::close(proceed[0]);
  char started = 0;
  ASSERT_EQ(::read(ready[0], &started, 1), 1) << "the copy could not claim";
  ::close(ready[0]);

  auto asking = channel();
  const Result<Delivery> delivery = asking->send(InstanceRequest::quit);
  ASSERT_TRUE(delivery) << delivery.error();
  EXPECT_EQ(*delivery, Delivery::delivered);
  // Its channel has ended once its socket has gone; its lock went with it.
  const auto deadline = std::chrono::steady_clock::now() + arrival_deadline;
  while (fs::exists(fs::symlink_status(socket_path())) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(fs::exists(fs::symlink_status(socket_path())));
  EXPECT_FALSE(asking->wait_until_gone(100ms)) << "the copy's process still runs";

  ASSERT_EQ(::write(proceed[1], "p", 1), 1);
  ::close(proceed[1]);
  EXPECT_TRUE(asking->wait_until_gone(arrival_deadline));
  int status = 0;
  ASSERT_EQ(::waitpid(copy, &status, 0), copy);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(InstanceSocket, CopiesClaimingAtOnceLeaveExactlyOneRunning) {
  constexpr int copies = 6;
  constexpr int rounds = 20;
  for (int round = 0; round < rounds; ++round) {
    std::vector<Received> received(copies);
    std::vector<std::unique_ptr<InstanceChannel>> channels;
    for (int i = 0; i < copies; ++i) {
      channels.push_back(channel());
      channels.back()->set_request_handler(received[i].handler());
    }
    LoopThread loop;
    std::vector<Result<Ownership>> owned(copies, Error{"not claimed"});
    std::latch start(copies);
    std::vector<std::thread> threads;
    for (int i = 0; i < copies; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        owned[i] = channels[i]->claim();
      });
    }
    for (auto& thread : threads) thread.join();

    int running = -1;
    for (int i = 0; i < copies; ++i) {
      ASSERT_TRUE(owned[i]) << "round " << round << ": " << owned[i].error();
      if (*owned[i] != Ownership::claimed) continue;
      EXPECT_EQ(running, -1) << "round " << round << ": copies " << running << " and " << i
                             << " both run";
      running = i;
    }
    ASSERT_NE(running, -1) << "round " << round << ": no copy runs";
    // Every other copy reaches the one that runs.
    for (int i = 0; i < copies; ++i) {
      if (i == running) continue;
      const Result<Delivery> delivery = channels[i]->send(InstanceRequest::open_panel);
      ASSERT_TRUE(delivery) << delivery.error();
      EXPECT_EQ(*delivery, Delivery::delivered) << "round " << round;
    }
    EXPECT_EQ(received[running].wait_for(copies - 1).size(), std::size_t{copies - 1});
    loop.stop();
  }
}

TEST_F(InstanceSocket, ARuntimeFolderOthersCouldWriteToOrNotOursIsRefused) {
  struct FolderCase {
    const char* what;
    fs::path folder;
    std::string expected;  // part of the error text
  };
  const fs::path shared = m_folder / "shared";
  const fs::path group = m_folder / "group";
  const fs::path file = m_folder / "file";
  const fs::path theirs = m_folder / "theirs";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all, fs::perm_options::replace);
  fs::create_directory(group);
  fs::permissions(group, fs::perms::owner_all | fs::perms::group_all, fs::perm_options::replace);
  std::FILE* made = std::fopen(file.c_str(), "w");
  ASSERT_NE(made, nullptr);
  std::fclose(made);
  // Another user's folder: one made and given away where the tests run as root, else the
  // root folder.
  fs::path foreign = "/";
  if (::geteuid() == 0) {
    fs::create_directory(theirs);
    fs::permissions(theirs, fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0) << std::strerror(errno);
    foreign = theirs;
  }
  const std::vector<FolderCase> cases = {
      {"a folder everyone may write to", shared, "writable by other users"},
      {"a folder the group may write to", group, "writable by other users"},
      {"another user's folder", foreign, "belongs to another user"},
      {"a file", file, "is not a folder"},
      {"a folder that is not there", m_folder / "missing", "cannot look at"},
      {"a relative path", "run/user", "is not an absolute path"},
  };
  for (const auto& c : cases) {
    auto refused = channel(c.folder);
    const Result<Ownership> owned = refused->claim();
    ASSERT_FALSE(owned) << c.what;
    EXPECT_NE(owned.error().find(c.expected), std::string::npos) << c.what << ": " << owned.error();
    const Result<Delivery> delivery = refused->send(InstanceRequest::open_panel);
    ASSERT_FALSE(delivery) << c.what;
    EXPECT_NE(delivery.error().find(c.expected), std::string::npos)
        << c.what << ": " << delivery.error();
  }
  // Nothing was put into the folders that were refused.
  EXPECT_TRUE(fs::is_empty(shared));
  EXPECT_TRUE(fs::is_empty(group));
  if (::geteuid() == 0) {
    EXPECT_TRUE(fs::is_empty(theirs));
  }
  // The test's own folder is fit.
  EXPECT_TRUE(check_runtime_folder(m_folder.string()));
}

}  // namespace
}  // namespace charvex::linux_desktop
