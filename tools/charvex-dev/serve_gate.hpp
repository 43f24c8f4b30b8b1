#pragma once
// The development server's connections wait for their whole request without holding a
// thread. httplib serves each connection on one thread of its pool from the first byte of
// a request to the last of its answer, so clients that send a header a byte at a time
// could hold every thread for as long as they liked, and the page went unanswered. Here
// one thread watches every connection until its request has arrived whole (headers and a
// body of a bounded size), or its deadline has passed and it is closed; only then does a
// request take one of the threads that run the routes. A connection kept alive between
// requests waits there too. POSIX only, like the rest of `charvex-dev serve`.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace charvex::dev {

struct GateLimits {
  // A new connection must deliver its whole request (headers and body) within this; a
  // connection kept alive, from the first byte of its next request.
  std::chrono::milliseconds request_deadline{10000};
  // How long a connection kept alive may wait, idle, for its next request.
  std::chrono::milliseconds idle_limit{1000};
  // The most connections that wait for their request at once; a new one beyond that
  // closes the one that has waited longest, so newcomers always get in.
  std::size_t most_waiting = 256;
  // Headers longer than this are no request of the page's: the connection is closed.
  std::size_t most_header_bytes = 16 * 1024;
  // Bodies up to this long are awaited whole; longer ones (refused by the routes) and
  // chunked ones are read by the route within the request's deadline.
  std::size_t most_awaited_body_bytes = 64 * 1024;
  // Threads that serve whole requests: commands, page files and event streams.
  std::size_t workers = 64;
};

// Where a request stands, from the bytes received so far.
enum class RequestProgress { partial, whole, refused };
RequestProgress request_progress(std::string_view received, const GateLimits& limits);

class GatedServer : public httplib::Server {
 public:
  explicit GatedServer(GateLimits limits);
  ~GatedServer() override;

  // Listening again on the bound socket widens the queue of connections not yet accepted.
  bool widen_connection_queue(int connections);

  // Closes every waiting connection and waits until the requests being served are done.
  // Call after listen_after_bind has returned (after stop()).
  void shut_down_gate();

 private:
  using Clock = std::chrono::steady_clock;
  struct Connection {
    int socket = -1;
    std::string received;       // bytes of the request not yet handed to a route
    Clock::time_point deadline;
    bool awaiting_first_byte;   // kept alive, idle: no byte of the next request yet
  };

  // httplib's accepting thread hands each new connection here.
  bool process_and_close_socket(socket_t sock) override;

  void admit(Connection connection);
  void run_gate();
  // Reads what has arrived; false when the connection is done with (closed or refused).
  bool receive(Connection& connection);
  void serve(Connection connection);
  void close_connection(const Connection& connection, bool say_timeout);

  GateLimits m_limits;
  int m_wake[2] = {-1, -1};  // a pipe: a byte written wakes the gate's poll

  std::mutex m_mutex;
  std::deque<Connection> m_arriving;  // admitted, not yet watched by the gate
  bool m_stopping = false;

  std::unique_ptr<httplib::ThreadPool> m_workers;
  std::thread m_gate;
  bool m_shut_down = false;
};

}  // namespace charvex::dev
