/*
 * Runs posted work on at most m_limit threads sharing one queue under m_mutex; post starts or
 * wakes a worker, and the destructor empties the queue, then joins.
 */
#include "platform/worker_pool.hpp"

namespace charvex::platform {

WorkerPool::WorkerPool(std::size_t threads) : m_limit(threads > 0 ? threads : 1) {}

WorkerPool::~WorkerPool() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    m_queue.clear();
    // Swapped out so that the joins happen without the lock, which a waking worker needs to see
    // m_stopping.
    threads.swap(m_threads);
  }
  m_wake.notify_all();
  for (std::thread& thread : threads) thread.join();
}

void WorkerPool::post(std::function<void()> work) {
  {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(work));
    if (m_idle == 0 && m_threads.size() < m_limit)
      m_threads.emplace_back([this] { work_loop(); });
  }
  m_wake.notify_one();
}

void WorkerPool::work_loop() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    ++m_idle;
    m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
    --m_idle;
    if (m_stopping) return;
    std::function<void()> work = std::move(m_queue.front());
    m_queue.pop_front();
    // Unlocked so that work may itself call post.
    lock.unlock();
    work();
    lock.lock();
  }
}

}  // namespace charvex::platform
