#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tessary {

// A small pool of threads for work that is started and not awaited. An exception thrown by such
// work ends that work only; nobody awaits its result.
class TaskRunner {
 public:
  explicit TaskRunner(std::size_t threadCount = 4);
  // Finishes the queued work, then stops the threads.
  ~TaskRunner();

  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  void post(std::function<void()> work);
  // Blocks until nothing is queued or running.
  void waitUntilIdle();

 private:
  void runWorker();

  std::mutex mutex_;
  std::condition_variable workAvailable_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tessary
