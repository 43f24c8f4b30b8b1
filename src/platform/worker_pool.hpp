#pragma once
// A shell's asynchronous workers: a few threads that run posted work in order of
// arrival, shared by the backends. Plain standard threads: on Linux rather than a
// GThreadPool, whose workers are spawned by a helper thread that AddressSanitizer builds
// report false stack errors in.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace charvex::platform {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads);
  // Lets the running work end, drops work that has not started.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Any thread. Threads are started on demand, up to the limit.
  void post(std::function<void()> work);

 private:
  void work_loop();

  const std::size_t m_limit;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_queue;  // guarded by m_mutex
  std::size_t m_idle = 0;                     // guarded by m_mutex
  bool m_stopping = false;                    // guarded by m_mutex
  std::vector<std::thread> m_threads;         // guarded by m_mutex
};

}  // namespace charvex::platform
