#pragma once
// The one insertion worker. Picks are inserted one after another in pick order, so that
// the keys and clipboard steps of two picks never interleave, and whoever must not disturb
// an insertion (an opening of the panel, the end of the program) can wait for it.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace charvex {

class InsertionQueue {
 public:
  InsertionQueue();

  // Any thread. Runs the job on the worker thread once every job pushed before it has
  // ended. The worker starts with the first job and ends when the queue is empty.
  void push(std::function<void()> job);

  // Any thread. Whether a job is queued or running.
  bool busy() const;

  // Any thread. Calls `then` once no job is queued or running: at once on the calling
  // thread when that is so already, else on the worker thread after its last job.
  void when_idle(std::function<void()> then);

  // Any thread but the worker's. Blocks until no job is queued or running, at most
  // `limit`; returns how many jobs were still queued or running then (0: all ended).
  std::size_t wait_until_idle(std::chrono::milliseconds limit);
  void wait_until_idle();

  // Not on the worker. At the end of the program: joins the worker thread once it has
  // ended, at once when no job is queued or running. A job still running then (one that
  // outlasted the wait at quit) is left to run out with the process.
  void finish();

 private:
  struct Shared;
  static void run_worker(const std::shared_ptr<Shared>& shared);
  // Shared with the worker thread, which may outlive the application state.
  std::shared_ptr<Shared> m_shared;
};

}  // namespace charvex
