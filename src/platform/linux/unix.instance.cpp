// The running copy's socket in the runtime folder: one line per request ("open", "toggle"
// or "quit"), answered "ok" as soon as it has arrived, before the handler acts on it.
#include "platform/linux/unix.instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace charvex::linux_desktop {

namespace {

using platform::Delivery;
using platform::InstanceRequest;
using platform::Ownership;
using Clock = std::chrono::steady_clock;

// A running copy answers at once from its event loop; one that takes longer is stuck.
constexpr auto answer_time = std::chrono::seconds(5);
// How often a waiting launch looks again at a copy that is starting or ending.
constexpr auto poll_interval = std::chrono::milliseconds(20);
// A request is one short word; a peer that sends more is not one of ours.
constexpr std::size_t longest_request = 64;
constexpr std::string_view answer = "ok\n";

std::string_view request_word(InstanceRequest request) {
  switch (request) {
    case InstanceRequest::open_panel:
      return "open";
    case InstanceRequest::toggle_panel:
      return "toggle";
    case InstanceRequest::quit:
      break;
  }
  return "quit";
}

Error errno_error(std::string_view what, int number) {
  return Error{std::string(what) + ": " + std::strerror(number)};
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset();
    m_fd = std::exchange(other.m_fd, -1);
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }
  void reset() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd = -1;
};

// Open file description locks, not POSIX record locks: they belong to the open file, not to
// the process, so two channels of one process exclude each other as two processes do, and
// a test for the lock (F_OFD_GETLK) does not take it and cannot make a starting copy fail.
struct flock whole_file_lock(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

sockaddr_un socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Connects a non-blocking socket to `path`; the errno of a failed connection.
int connect_to(const std::string& path, Fd& out) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return errno;
  const sockaddr_un address = socket_address(path);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return errno;
  }
  out = std::move(fd);
  return 0;
}

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

class SocketInstanceChannel final : public platform::InstanceChannel {
 public:
  SocketInstanceChannel(std::string folder, std::string_view identifier)
      : m_folder(std::move(folder)),
        m_socket_path(m_folder + "/" + std::string(identifier) + ".socket"),
        m_lock_path(m_folder + "/" + std::string(identifier) + ".lock") {}
  ~SocketInstanceChannel() override { release(); }

  Result<Ownership> claim() override {
    if (m_listening) return Ownership::claimed;
    if (Status usable = usable_paths(); !usable) return Error{usable.error()};
    Fd lock(::open(m_lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) return errno_error("cannot open " + m_lock_path, errno);
    struct flock exclusive = whole_file_lock(F_WRLCK);
    if (::fcntl(lock.get(), F_OFD_SETLK, &exclusive) != 0) {
      if (errno == EAGAIN || errno == EACCES) return Ownership::taken;
      return errno_error("cannot lock " + m_lock_path, errno);
    }
    // With the lock, whatever is at the socket's path was left by a copy that has gone
    // (connecting to it is refused), unless it answers: a copy that started after the
    // lock file had been removed.
    Fd probe;
    const int refused = connect_to(m_socket_path, probe);
    if (refused == 0 || refused == EAGAIN) return Ownership::taken;
    if (refused != ENOENT && ::unlink(m_socket_path.c_str()) != 0 && errno != ENOENT) {
      return errno_error("cannot replace the stale " + m_socket_path, errno);
    }
    Fd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listening) return errno_error("cannot make a socket", errno);
    const sockaddr_un address = socket_address(m_socket_path);
    if (::bind(listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      return errno_error("cannot bind " + m_socket_path, errno);
    }
    // The socket's file gets the umask's mode at bind; it is narrowed before the socket
    // listens, so nobody can connect through the wider one.
    if (::chmod(m_socket_path.c_str(), 0600) != 0 || ::listen(listening.get(), 16) != 0) {
      const int number = errno;
      ::unlink(m_socket_path.c_str());
      return errno_error("cannot listen on " + m_socket_path, number);
    }
    m_lock = std::move(lock);
    m_listening = std::move(listening);
    m_context = g_main_context_ref_thread_default();
    m_source = g_unix_fd_source_new(m_listening.get(), G_IO_IN);
    g_source_set_callback(m_source, G_SOURCE_FUNC(on_incoming), this, nullptr);
    g_source_attach(m_source, m_context);
    return Ownership::claimed;
  }

  void set_request_handler(std::function<void(InstanceRequest)> handler) override {
    m_handler = std::move(handler);
  }

  Result<Delivery> send(InstanceRequest request) override {
    if (Status usable = usable_paths(); !usable) return Error{usable.error()};
    const auto deadline = Clock::now() + answer_time;
    while (true) {
      Fd fd;
      const int refused = connect_to(m_socket_path, fd);
      if (refused == 0) return talk(fd, request, deadline);
      if (refused != ECONNREFUSED && refused != ENOENT && refused != EAGAIN) {
        return errno_error("cannot connect to " + m_socket_path, refused);
      }
      // Nobody listens, or the queue is full. A copy that holds the lock is starting (it
      // listens in a moment), ending (it lets go of the lock in a moment) or busy.
      if (!lock_held()) return Delivery::nobody_running;
      if (Clock::now() >= deadline) return Error{"the running copy does not answer"};
      std::this_thread::sleep_for(poll_interval);
    }
  }

  bool wait_until_gone(std::chrono::milliseconds limit) override {
    const auto deadline = Clock::now() + limit;
    // The copy lets go of the lock when its channel ends, a moment before the process
    // does; whoever asked it to quit (the installer) waits for the process itself.
    if (m_answered_by > 0) {
      // Through syscall(): glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage.
      Fd process(static_cast<int>(::syscall(SYS_pidfd_open, m_answered_by, 0)));
      if (!process && errno == ESRCH) return true;
      // A kernel without process descriptors (before 5.3) leaves the lock to watch.
      while (process) {
        pollfd ended{process.get(), POLLIN, 0};
        const int ready = ::poll(&ended, 1, remaining_ms(deadline));
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
      }
    }
    while (true) {
      if (!lock_held()) return true;
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(poll_interval);
    }
  }

 private:
  struct Connection {
    SocketInstanceChannel* owner = nullptr;
    Fd fd;
    std::string received;
    GSource* source = nullptr;
  };

  Status usable_paths() const {
    if (Status fit = check_runtime_folder(m_folder); !fit) return fit;
    if (m_socket_path.size() >= sizeof(sockaddr_un::sun_path)) {
      return Error{"the socket's path is too long: " + m_socket_path};
    }
    return Status::success();
  }

  // Whether a copy holds the lock; one that cannot be told of counts as none.
  bool lock_held() const {
    Fd lock(::open(m_lock_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!lock) return false;
    struct flock probe = whole_file_lock(F_WRLCK);
    if (::fcntl(lock.get(), F_OFD_GETLK, &probe) != 0) return false;
    return probe.l_type != F_UNLCK;
  }

  Result<Delivery> talk(const Fd& fd, InstanceRequest request, Clock::time_point deadline) {
    const std::string line = std::string(request_word(request)) + "\n";
    const ssize_t sent = ::send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL);
    if (sent != static_cast<ssize_t>(line.size())) {
      // The copy closed its socket between our connection and the request: it is ending.
      if (errno == EPIPE || errno == ECONNRESET) return Delivery::nobody_running;
      return errno_error("cannot send to " + m_socket_path, errno);
    }
    std::string reply;
    while (reply.find('\n') == std::string::npos) {
      pollfd readable{fd.get(), POLLIN, 0};
      const int ready = ::poll(&readable, 1, remaining_ms(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return errno_error("cannot wait for the running copy", errno);
      if (ready == 0) return Error{"the running copy did not answer within 5 s"};
      char buffer[16];
      const ssize_t got = ::recv(fd.get(), buffer, sizeof buffer, 0);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // Closed without an answer: the copy ended with the request still queued.
      if (got == 0 || (got < 0 && errno == ECONNRESET)) return Delivery::nobody_running;
      if (got < 0) return errno_error("cannot read the running copy's answer", errno);
      reply.append(buffer, static_cast<std::size_t>(got));
    }
    if (reply != answer) return Error{"the running copy answered something else"};
    // Its process, which wait_until_gone waits for; 0 from another process namespace.
    struct ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0) {
      m_answered_by = peer.pid;
    }
    return Delivery::delivered;
  }

  // On the thread of the context the channel was claimed on.
  static gboolean on_incoming(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<SocketInstanceChannel*>(data);
    while (true) {
      Fd fd(::accept4(self->m_listening.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!fd) break;
      // The socket's mode already keeps other users out; root could still come in.
      struct ucred peer {};
      socklen_t size = sizeof peer;
      if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
          peer.uid != ::geteuid()) {
        continue;
      }
      auto connection = std::make_unique<Connection>();
      connection->owner = self;
      connection->fd = std::move(fd);
      connection->source = g_unix_fd_source_new(connection->fd.get(), G_IO_IN);
      g_source_set_callback(connection->source, G_SOURCE_FUNC(on_readable), connection.get(),
                            nullptr);
      g_source_attach(connection->source, self->m_context);
      self->m_connections.push_back(std::move(connection));
    }
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_readable(gint, GIOCondition, gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    SocketInstanceChannel* self = connection->owner;
    char buffer[longest_request];
    while (true) {
      const ssize_t got = ::recv(connection->fd.get(), buffer, sizeof buffer, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno == EAGAIN) return G_SOURCE_CONTINUE;
      if (got <= 0) break;
      connection->received.append(buffer, static_cast<std::size_t>(got));
      const std::size_t end = connection->received.find('\n');
      if (end == std::string::npos) {
        if (connection->received.size() > longest_request) break;
        continue;
      }
      const std::string word = connection->received.substr(0, end);
      std::optional<InstanceRequest> request;
      for (InstanceRequest known : {InstanceRequest::open_panel, InstanceRequest::toggle_panel,
                                    InstanceRequest::quit}) {
        if (word == request_word(known)) request = known;
      }
      if (!request) break;
      // The caller is answered first: it ends as soon as the request has arrived.
      ::send(connection->fd.get(), answer.data(), answer.size(), MSG_NOSIGNAL);
      self->drop(connection);
      const auto handler = self->m_handler;
      if (handler) handler(*request);
      return G_SOURCE_REMOVE;
    }
    self->drop(connection);
    return G_SOURCE_REMOVE;
  }

  void drop(Connection* connection) {
    g_source_destroy(connection->source);
    g_source_unref(connection->source);
    std::erase_if(m_connections, [&](const auto& held) { return held.get() == connection; });
  }

  void release() {
    while (!m_connections.empty()) drop(m_connections.back().get());
    if (m_source != nullptr) {
      g_source_destroy(m_source);
      g_source_unref(m_source);
    }
    if (m_context != nullptr) g_main_context_unref(m_context);
    // Removed while the lock is still held, so that it cannot be a later owner's socket.
    if (m_listening) ::unlink(m_socket_path.c_str());
    m_listening.reset();
    m_lock.reset();
  }

  std::string m_folder;
  std::string m_socket_path;
  std::string m_lock_path;
  Fd m_lock;
  Fd m_listening;
  GMainContext* m_context = nullptr;
  GSource* m_source = nullptr;
  std::vector<std::unique_ptr<Connection>> m_connections;
  std::function<void(InstanceRequest)> m_handler;
  pid_t m_answered_by = 0;  // the process of the copy that took this channel's last request
};

}  // namespace

Status check_runtime_folder(const std::string& folder) {
  if (folder.empty() || folder.front() != '/') {
    return Error{"the runtime folder \"" + folder + "\" is not an absolute path"};
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return errno_error("cannot look at " + folder, errno);
  if (!S_ISDIR(info.st_mode)) return Error{folder + " is not a folder"};
  if (info.st_uid != ::geteuid()) return Error{folder + " belongs to another user"};
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return Error{folder + " is writable by other users"};
  }
  return Status::success();
}

std::unique_ptr<platform::InstanceChannel> create_socket_instance_channel(
    std::string folder, std::string_view identifier) {
  return std::make_unique<SocketInstanceChannel>(std::move(folder), identifier);
}

}  // namespace charvex::linux_desktop
