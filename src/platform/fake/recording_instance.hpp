#pragma once
// The fake desktop's one-copy-at-a-time name: a session that copies of the program claim
// and send requests through, in one process. Each copy has its own channel on the session.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.hpp"

namespace charvex::platform {

class RecordingInstanceChannel;

struct RecordingInstanceSession {
  RecordingInstanceChannel* owner = nullptr;
  // Every claim and request, in order: "claim claimed", "claim taken", "send open_panel"...
  std::vector<std::string> log;
  // Set: the session has no such name (a desktop without a session bus); the error text.
  std::optional<std::string> unavailable;
  // Set: a request fails with this text (the running copy does not answer).
  std::optional<std::string> send_failure;
  // The running copy ends when it is asked to quit, or stays (a pick that never finishes).
  bool owner_ends_on_quit = true;
};

inline std::string_view request_name(InstanceRequest request) {
  switch (request) {
    case InstanceRequest::open_panel:
      return "open_panel";
    case InstanceRequest::toggle_panel:
      return "toggle_panel";
    case InstanceRequest::quit:
      break;
  }
  return "quit";
}

class RecordingInstanceChannel final : public InstanceChannel {
 public:
  explicit RecordingInstanceChannel(std::shared_ptr<RecordingInstanceSession> session)
      : m_session(std::move(session)) {}
  ~RecordingInstanceChannel() override { release(); }

  Result<Ownership> claim() override {
    if (m_session->unavailable) {
      m_session->log.push_back("claim failed");
      return Error{*m_session->unavailable};
    }
    const bool free = m_session->owner == nullptr || m_session->owner == this;
    if (free) m_session->owner = this;
    m_session->log.push_back(free ? "claim claimed" : "claim taken");
    return free ? Ownership::claimed : Ownership::taken;
  }
  void set_request_handler(std::function<void(InstanceRequest)> handler) override {
    m_handler = std::move(handler);
  }
  Result<Delivery> send(InstanceRequest request) override {
    m_session->log.push_back("send " + std::string(request_name(request)));
    if (m_session->send_failure) return Error{*m_session->send_failure};
    RecordingInstanceChannel* owner = m_session->owner;
    if (owner == nullptr) return Delivery::nobody_running;
    if (owner->m_handler) owner->m_handler(request);
    if (request == InstanceRequest::quit && m_session->owner_ends_on_quit) owner->release();
    return Delivery::delivered;
  }
  bool wait_until_gone(std::chrono::milliseconds) override { return m_session->owner == nullptr; }

  // The copy ends: its name is free again.
  void release() {
    if (m_session->owner == this) m_session->owner = nullptr;
  }

 private:
  std::shared_ptr<RecordingInstanceSession> m_session;
  std::function<void(InstanceRequest)> m_handler;
};

}  // namespace charvex::platform
