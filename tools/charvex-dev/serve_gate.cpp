#include "serve_gate.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <utility>

namespace charvex::dev {

namespace {

using Clock = std::chrono::steady_clock;

int milliseconds_until(Clock::time_point when) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 1 << 30));
}

bool wait_for(int socket, short events, int milliseconds) {
  pollfd watched{socket, events, 0};
  for (;;) {
    const int ready = ::poll(&watched, 1, milliseconds);
    if (ready > 0) return (watched.revents & (events | POLLHUP | POLLERR)) != 0;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// A request's bytes as httplib reads them: what the gate received first, then the socket,
// whose reads wait no longer than the request's deadline allows. Writes (an answer, an
// event stream's records) wait at most the write time-out each, like httplib's own.
class GatedStream final : public httplib::Stream {
 public:
  GatedStream(int socket, std::string received, Clock::time_point deadline,
              std::chrono::milliseconds read_wait, std::chrono::milliseconds write_wait)
      : m_socket(socket),
        m_received(std::move(received)),
        m_deadline(deadline),
        m_read_wait(read_wait),
        m_write_wait(write_wait) {}

  bool is_readable() const override {
    if (m_offset < m_received.size()) return true;
    const int wait =
        std::min(milliseconds_until(m_deadline), static_cast<int>(m_read_wait.count()));
    return wait > 0 && wait_for(m_socket, POLLIN, wait);
  }

  bool is_writable() const override {
    return wait_for(m_socket, POLLOUT, static_cast<int>(m_write_wait.count())) && alive();
  }

  ssize_t read(char* ptr, size_t size) override {
    if (m_offset < m_received.size()) {
      const std::size_t taken = std::min(size, m_received.size() - m_offset);
      std::copy_n(m_received.data() + m_offset, taken, ptr);
      m_offset += taken;
      return static_cast<ssize_t>(taken);
    }
    if (!is_readable()) return -1;
    // Only what was asked for: whatever follows belongs to the next request, which waits
    // at the gate.
    for (;;) {
      const ssize_t got = ::recv(m_socket, ptr, size, MSG_DONTWAIT);
      if (got >= 0 || errno != EINTR) return got;
    }
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    for (;;) {
      const ssize_t sent = ::send(m_socket, ptr, size, MSG_NOSIGNAL);
      if (sent >= 0 || errno != EINTR) return sent;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address_of(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address_of(::getsockname, ip, port);
  }
  socket_t socket() const override { return m_socket; }

  // Bytes received beyond the request: the start of the next one.
  std::string leftover() const { return m_received.substr(m_offset); }

 private:
  // A closed peer makes the socket readable with nothing to read.
  bool alive() const {
    if (!wait_for(m_socket, POLLIN, 0)) return true;
    char byte;
    const ssize_t got = ::recv(m_socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
  }

  template <class Query>
  void address_of(Query query, std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (query(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, service,
                      sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
      return;
    ip = host;
    port = std::atoi(service);
  }

  int m_socket;
  std::string m_received;
  std::size_t m_offset = 0;
  Clock::time_point m_deadline;
  std::chrono::milliseconds m_read_wait;
  std::chrono::milliseconds m_write_wait;
};

}  // namespace

RequestProgress request_progress(std::string_view received, const GateLimits& limits) {
  // httplib ends a header line at "\n", with or without "\r" before it.
  std::size_t end = std::string_view::npos;
  std::size_t body = 0;
  for (std::size_t at = received.find('\n'); at != std::string_view::npos;
       at = received.find('\n', at + 1)) {
    if (at + 1 < received.size() && received[at + 1] == '\n') {
      end = at + 1;
      body = at + 2;
      break;
    }
    if (at + 2 < received.size() && received[at + 1] == '\r' && received[at + 2] == '\n') {
      end = at + 1;
      body = at + 3;
      break;
    }
  }
  if (end == std::string_view::npos) {
    return received.size() > limits.most_header_bytes ? RequestProgress::refused
                                                       : RequestProgress::partial;
  }
  if (end > limits.most_header_bytes) return RequestProgress::refused;

  std::optional<std::size_t> length;
  std::string_view headers = received.substr(0, end);
  headers.remove_prefix(std::min(headers.size(), headers.find('\n') + 1));  // the request line
  while (!headers.empty()) {
    const std::size_t line_end = std::min(headers.find('\n'), headers.size());
    const std::string_view line = headers.substr(0, line_end);
    headers.remove_prefix(std::min(headers.size(), line_end + 1));
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = trimmed(line.substr(0, colon));
    const std::string_view value = trimmed(line.substr(colon + 1));
    // A chunked body, or one the client sends only once told to, is read by its route.
    if (same_letters(name, "Transfer-Encoding") || same_letters(name, "Expect")) {
      return RequestProgress::whole;
    }
    if (same_letters(name, "Content-Length")) {
      std::size_t stated = 0;
      const auto [rest, error] = std::from_chars(value.data(), value.data() + value.size(), stated);
      // httplib answers a length it cannot read; the route refuses one beyond the limit.
      if (error != std::errc() || rest != value.data() + value.size()) {
        return RequestProgress::whole;
      }
      length = stated;
    }
  }
  if (!length || *length > limits.most_awaited_body_bytes) return RequestProgress::whole;
  return received.size() - body >= *length ? RequestProgress::whole : RequestProgress::partial;
}

GatedServer::GatedServer(GateLimits limits) : m_limits(limits) {
  // Handing a connection over takes no time: two threads of httplib's own are plenty.
  new_task_queue = [] { return new httplib::ThreadPool(2); };
  m_workers = std::make_unique<httplib::ThreadPool>(m_limits.workers);
  if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    m_wake[0] = m_wake[1] = -1;
  }
  m_gate = std::thread([this] { run_gate(); });
}

GatedServer::~GatedServer() {
  shut_down_gate();
  if (m_wake[0] >= 0) ::close(m_wake[0]);
  if (m_wake[1] >= 0) ::close(m_wake[1]);
}

bool GatedServer::widen_connection_queue(int connections) {
  return ::listen(svr_sock_, connections) == 0;
}

void GatedServer::shut_down_gate() {
  {
    std::lock_guard lock(m_mutex);
    if (m_shut_down) return;
    m_shut_down = true;
    m_stopping = true;
  }
  const char byte = 1;
  (void)!::write(m_wake[1], &byte, 1);
  m_gate.join();
  // Event streams end with the event hub; any other request within its deadlines.
  m_workers->shutdown();
  std::lock_guard lock(m_mutex);
  for (const Connection& connection : m_arriving) close_connection(connection, false);
  m_arriving.clear();
}

bool GatedServer::process_and_close_socket(socket_t sock) {
  admit(Connection{sock, {}, Clock::now() + m_limits.request_deadline, false});
  return true;
}

void GatedServer::admit(Connection connection) {
  bool admitted = false;
  {
    std::lock_guard lock(m_mutex);
    if (!m_stopping) {
      m_arriving.push_back(connection);
      admitted = true;
    }
  }
  if (!admitted) {
    close_connection(connection, false);
    return;
  }
  const char byte = 1;
  (void)!::write(m_wake[1], &byte, 1);
}

void GatedServer::close_connection(const Connection& connection, bool say_timeout) {
  if (say_timeout) {
    static constexpr std::string_view timeout =
        "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    (void)!::send(connection.socket, timeout.data(), timeout.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  ::shutdown(connection.socket, SHUT_RDWR);
  ::close(connection.socket);
}

bool GatedServer::receive(Connection& connection) {
  char chunk[16384];
  for (;;) {
    const ssize_t got = ::recv(connection.socket, chunk, sizeof chunk, MSG_DONTWAIT);
    if (got > 0) {
      if (connection.awaiting_first_byte) {
        connection.awaiting_first_byte = false;
        connection.deadline = Clock::now() + m_limits.request_deadline;
      }
      connection.received.append(chunk, static_cast<std::size_t>(got));
      // Enough for any request the gate waits for whole; the rest is read by its route.
      if (connection.received.size() >
          m_limits.most_header_bytes + m_limits.most_awaited_body_bytes) {
        return true;
      }
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;  // closed by the client, or failed
  }
}

void GatedServer::run_gate() {
  std::vector<Connection> waiting;
  std::vector<pollfd> watched;
  for (;;) {
    // A connection handed back with bytes of its next request may hold all of it: it is
    // looked at before any more arrive.
    bool look_now = false;
    {
      std::lock_guard lock(m_mutex);
      if (m_stopping) break;
      for (Connection& connection : m_arriving) {
        look_now = look_now || !connection.received.empty();
        waiting.push_back(std::move(connection));
      }
      m_arriving.clear();
    }
    // Beyond the bound, the connections that have waited longest make room.
    while (waiting.size() > m_limits.most_waiting) {
      const auto oldest = std::min_element(
          waiting.begin(), waiting.end(),
          [](const Connection& a, const Connection& b) { return a.deadline < b.deadline; });
      close_connection(*oldest, !oldest->received.empty());
      waiting.erase(oldest);
    }

    watched.assign(1, pollfd{m_wake[0], POLLIN, 0});
    // The wake pipe ends the wait at once; without one, a stop is seen within a second.
    Clock::time_point next_deadline = Clock::now() + std::chrono::seconds(1);
    for (const Connection& connection : waiting) {
      watched.push_back(pollfd{connection.socket, POLLIN, 0});
      next_deadline = std::min(next_deadline, connection.deadline);
    }
    const int ready =
        ::poll(watched.data(), watched.size(), look_now ? 0 : milliseconds_until(next_deadline));
    if (ready < 0 && errno != EINTR) break;
    if (watched[0].revents != 0) {
      char drained[64];
      while (::read(m_wake[0], drained, sizeof drained) > 0) {
      }
    }

    std::vector<Connection> still;
    still.reserve(waiting.size());
    const Clock::time_point now = Clock::now();
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      Connection& connection = waiting[i];
      if (ready > 0 && watched[i + 1].revents != 0 && !receive(connection)) {
        close_connection(connection, false);
        continue;
      }
      switch (request_progress(connection.received, m_limits)) {
        case RequestProgress::whole:
          m_workers->enqueue([this, whole = std::move(connection)]() mutable {
            serve(std::move(whole));
          });
          continue;
        case RequestProgress::refused:
          close_connection(connection, false);
          continue;
        case RequestProgress::partial:
          break;
      }
      if (now >= connection.deadline) {
        // A connection that sent nothing (kept alive, or opened ahead by a browser) simply
        // ends; a request cut short is told why.
        close_connection(connection, !connection.received.empty());
        continue;
      }
      still.push_back(std::move(connection));
    }
    waiting.swap(still);
  }
  for (const Connection& connection : waiting) close_connection(connection, false);
}

void GatedServer::serve(Connection connection) {
  GatedStream stream(connection.socket, std::move(connection.received), connection.deadline,
                     std::chrono::seconds(read_timeout_sec_),
                     std::chrono::seconds(write_timeout_sec_));
  bool closed = false;
  const bool answered = process_request(stream, /*close_connection=*/false, closed, nullptr);
  if (!answered || closed) {
    close_connection(connection, false);
    return;
  }
  // The next request on this connection waits at the gate like a new one; bytes of it that
  // came with this one start its deadline.
  std::string leftover = stream.leftover();
  const bool idle = leftover.empty();
  admit(Connection{connection.socket, std::move(leftover),
                   Clock::now() + (idle ? m_limits.idle_limit : m_limits.request_deadline), idle});
}

}  // namespace charvex::dev
