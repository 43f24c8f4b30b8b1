#include "app/insertion_queue.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace charvex {

struct InsertionQueue::Shared {
  std::mutex mutex;
  std::condition_variable idle;
  std::deque<std::function<void()>> jobs;
  std::vector<std::function<void()>> on_idle;
  // True from the start of the worker until it finds no job and no idle callback left.
  bool worker_running = false;
  bool job_running = false;

  bool busy() const { return worker_running || !jobs.empty(); }
};

InsertionQueue::InsertionQueue() : m_shared(std::make_shared<Shared>()) {}

void InsertionQueue::push(std::function<void()> job) {
  bool start = false;
  {
    std::lock_guard lock(m_shared->mutex);
    m_shared->jobs.push_back(std::move(job));
    start = !std::exchange(m_shared->worker_running, true);
  }
  if (start) std::thread([shared = m_shared] { run_worker(shared); }).detach();
}

bool InsertionQueue::busy() const {
  std::lock_guard lock(m_shared->mutex);
  return m_shared->busy();
}

void InsertionQueue::when_idle(std::function<void()> then) {
  {
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->busy()) {
      m_shared->on_idle.push_back(std::move(then));
      return;
    }
  }
  then();
}

std::size_t InsertionQueue::wait_until_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_shared->mutex);
  m_shared->idle.wait_for(lock, limit, [&] { return !m_shared->busy(); });
  return m_shared->jobs.size() + (m_shared->job_running ? 1 : 0);
}

void InsertionQueue::wait_until_idle() {
  std::unique_lock lock(m_shared->mutex);
  m_shared->idle.wait(lock, [&] { return !m_shared->busy(); });
}

void InsertionQueue::run_worker(const std::shared_ptr<Shared>& shared) {
  std::unique_lock lock(shared->mutex);
  for (;;) {
    while (!shared->jobs.empty()) {
      std::function<void()> job = std::move(shared->jobs.front());
      shared->jobs.pop_front();
      shared->job_running = true;
      lock.unlock();
      job();
      // What the job holds (the application state among it) goes before the next one.
      job = nullptr;
      lock.lock();
      shared->job_running = false;
    }
    if (shared->on_idle.empty()) break;
    // Still counted as busy while they run, so that whoever waits for the queue also
    // waits for what they start; a job they push runs on this worker.
    std::vector<std::function<void()>> callbacks = std::move(shared->on_idle);
    shared->on_idle.clear();
    lock.unlock();
    for (auto& then : callbacks) then();
    callbacks.clear();
    lock.lock();
  }
  shared->worker_running = false;
  shared->idle.notify_all();
}

}  // namespace charvex
