#include "restart_limit.hpp"

namespace charvex {

RestartLimit::RestartLimit(std::size_t most, Clock::duration window)
    : m_most(most), m_window(window) {}

bool RestartLimit::allow(Clock::time_point now) {
  // A restart exactly one window ago has left it.
  while (!m_allowed.empty() && now - m_allowed.front() >= m_window) m_allowed.pop_front();
  if (m_allowed.size() >= m_most) return false;
  m_allowed.push_back(now);
  return true;
}

}  // namespace charvex
