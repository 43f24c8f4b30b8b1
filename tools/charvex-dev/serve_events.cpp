/*
 * Fans each published event out to the open streams through one text buffer per stream, all
 * guarded by one mutex. Publishing appends to every buffer, and a take empties its own stream's
 * buffer in one go. All waiters share one condition variable, so each change wakes them all to
 * recheck their own condition.
 */
#include "serve_events.hpp"

#include <nlohmann/json.hpp>

namespace charvex::dev {

void EventHub::publish(std::string_view event, std::string_view payload_json) {
  // A payload is one JSON value written compactly, so the record fits one "data:" line.
  std::string record = R"(data: {"event":)";
  record += nlohmann::json(std::string(event)).dump();
  record += R"(,"payload":)";
  record.append(payload_json.empty() ? std::string_view("null") : payload_json);
  record += "}\n\n";
  {
    std::lock_guard lock(m_mutex);
    for (auto& [stream, pending] : m_pending) pending += record;
  }
  m_changed.notify_all();
}

std::optional<std::size_t> EventHub::open() {
  std::size_t stream = 0;
  {
    std::lock_guard lock(m_mutex);
    if (m_pending.size() >= m_most_streams) return std::nullopt;
    // Numbers are not reused, so a late close with an old number cannot end a newer stream.
    stream = m_next_stream++;
    m_pending.emplace(stream, std::string());
  }
  m_changed.notify_all();
  return stream;
}

void EventHub::close(std::size_t stream) {
  {
    std::lock_guard lock(m_mutex);
    m_pending.erase(stream);
  }
  m_changed.notify_all();
}

std::optional<std::string> EventHub::take(std::size_t stream, std::chrono::milliseconds limit) {
  std::unique_lock lock(m_mutex);
  auto ready = [&] {
    auto it = m_pending.find(stream);
    return m_shut_down || it == m_pending.end() || !it->second.empty();
  };
  m_changed.wait_for(lock, limit, ready);
  // Looked up again because the wait releases the lock, and close may have erased the entry
  // meanwhile. Shutdown wins over records still queued.
  auto it = m_pending.find(stream);
  if (m_shut_down || it == m_pending.end()) return std::nullopt;
  std::string records;
  records.swap(it->second);
  return records;
}

bool EventHub::wait_for_stream(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, limit, [&] { return m_shut_down || !m_pending.empty(); }) &&
         !m_shut_down;
}

void EventHub::shut_down() {
  {
    std::lock_guard lock(m_mutex);
    m_shut_down = true;
  }
  m_changed.notify_all();
}

}  // namespace charvex::dev
