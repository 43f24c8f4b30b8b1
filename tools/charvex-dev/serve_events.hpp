#pragma once
// The development server's event streams: every event the backend sends to the page is
// queued for each open stream (one per connected page), and each stream's HTTP thread
// takes its events out in order. Each open stream holds one of the server's threads, so
// their number is bounded, leaving threads for the commands. Any thread.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace charvex::dev {

class EventHub {
 public:
  explicit EventHub(std::size_t most_streams) : m_most_streams(most_streams) {}

  // Queues the event for every open stream, as a server-sent-events record whose data is
  // {"event": NAME, "payload": PAYLOAD}.
  void publish(std::string_view event, std::string_view payload_json);

  // A new stream that receives every event published from now on; nothing while the most
  // streams are open.
  std::optional<std::size_t> open();
  void close(std::size_t stream);

  // The records queued for the stream, waiting at most `limit` for one; an empty text when
  // none came in time; nothing once the hub has shut down or the stream is closed.
  std::optional<std::string> take(std::size_t stream, std::chrono::milliseconds limit);

  // Waits at most `limit` until at least one stream is open.
  bool wait_for_stream(std::chrono::milliseconds limit);

  // Ends every stream's wait for good.
  void shut_down();

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::map<std::size_t, std::string> m_pending;  // stream -> records not yet taken
  std::size_t m_most_streams;
  std::size_t m_next_stream = 1;
  bool m_shut_down = false;
};

}  // namespace charvex::dev
