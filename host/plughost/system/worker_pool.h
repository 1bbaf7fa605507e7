// The worker threads of every command that works in parallel (convert's
// queue, the folder walk, import, diff): each worker runs the same job until
// it returns, while the thread that started them waits, doing something
// every tick if it likes (convert's progress line and manifest). An
// exception thrown in a worker is carried to the waiting thread: the first
// one is rethrown there once every worker has been joined, and the pool says
// to stop, so that the other workers take no more work.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace plughost {

class WorkerPool {
 public:
  // Starts count workers (at least one), each running job(pool) until it
  // returns. A job that loops asks the pool's stopping() before it takes
  // more work.
  using Job = std::function<void(const WorkerPool&)>;
  WorkerPool(unsigned count, Job job);
  // Says to stop and joins; an exception no wait took is dropped (the
  // caller is leaving by an exception of its own).
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Waits until every job has returned, calling tick every interval
  // meanwhile; joins them, then rethrows the first exception a job threw.
  void wait(std::chrono::milliseconds interval = std::chrono::milliseconds(100),
            const std::function<void()>& tick = {});
  // Joins the workers without rethrowing: for a caller that is already
  // leaving by an exception.
  void join() noexcept;
  // A job threw, or the pool is being left: the workers take no more work.
  bool stopping() const { return stop_.load(); }

 private:
  void run();

  Job job_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable allDone_;
  unsigned running_ = 0;
  std::exception_ptr error_;  // the first a job threw
  std::vector<std::thread> workers_;
};

// work(i) for every i below count on up to jobs threads (fewer where count
// holds less than grain indexes a thread), until every index is taken or
// stop() says to stop. The first exception work throws is rethrown here,
// after every thread has been joined; the other threads take no more
// indexes once it is thrown.
void forEachIndex(size_t count, unsigned jobs, const std::function<void(size_t)>& work, size_t grain = 1,
                  const std::function<bool()>& stop = {});

}  // namespace plughost
