// The work queue of a run: items taken by any number of worker threads; an
// item may add more (an archive its members). Workers stop taking items when
// the queue is empty and no item is in flight, or when the run is stopped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace plughost {

template <class Task>
class WorkQueue {
 public:
  void push(Task task) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(task));
      ++total_;
    }
    ready_.notify_one();
  }

  // While a producer is open, workers wait for items even when the queue is empty.
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++producers_;
  }
  void close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --producers_;
    }
    ready_.notify_all();
  }

  // The next item; false when there is none left or stop() says to stop.
  // The wait wakes now and then, so that a stop from a signal is seen.
  bool pop(Task& task, const std::function<bool()>& stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      if (stop()) {
        ready_.notify_all();
        return false;
      }
      if (!queue_.empty()) break;
      if (active_ == 0 && producers_ == 0) {
        ready_.notify_all();
        return false;
      }
      ready_.wait_for(lock, std::chrono::milliseconds(100));
    }
    task = std::move(queue_.front());
    queue_.pop_front();
    ++active_;
    return true;
  }

  // An item taken by pop is finished.
  void done() {
    bool idle = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --active_;
      ++done_;
      idle = queue_.empty() && active_ == 0 && producers_ == 0;
    }
    if (idle) ready_.notify_all();
  }

  size_t total() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
  }
  size_t finished() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> queue_;
  size_t active_ = 0, total_ = 0, done_ = 0, producers_ = 0;
};

}  // namespace plughost
