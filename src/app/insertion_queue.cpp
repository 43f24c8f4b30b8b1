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
  // The last worker started; joined by the next push or by finish(). Whoever lets go of
  // the last reference without either (the worker itself, when a job held the application
  // state to the end) lets the thread run out on its own.
  std::thread worker;

  ~Shared() {
    if (worker.joinable()) worker.detach();
  }

  bool busy() const { return worker_running || !jobs.empty(); }
};

InsertionQueue::InsertionQueue() : m_shared(std::make_shared<Shared>()) {}

void InsertionQueue::push(std::function<void()> job) {
  std::thread ended;
  {
    std::lock_guard lock(m_shared->mutex);
    m_shared->jobs.push_back(std::move(job));
    if (!std::exchange(m_shared->worker_running, true)) {
      std::thread started([shared = m_shared] { run_worker(shared); });
      // The previous worker has given up running under this lock: it is ending.
      ended = std::exchange(m_shared->worker, std::move(started));
    }
  }
  if (ended.joinable()) ended.join();
}

void InsertionQueue::finish() {
  std::thread worker;
  {
    std::lock_guard lock(m_shared->mutex);
    worker = std::move(m_shared->worker);
    if (m_shared->busy()) {
      worker.detach();
      return;
    }
  }
  if (worker.joinable()) worker.join();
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
