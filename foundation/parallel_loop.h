#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tessary {

// Runs the steps of a loop on the calling thread and a few helper threads, for work that makes many
// blocking system calls in a row (reading the items of a large folder). The helpers live as long as
// the loop object and wait between runs. One run at a time; a run returns when every step is done.
class ParallelLoop {
 public:
  // The worker that runs a step: 0 for the calling thread, 1 to `helpers` for the helpers, so that a
  // step can use state of its own thread.
  using Step = std::function<void(std::size_t worker, std::size_t index)>;

  // Steps are handed out `chunk` at a time: many short steps want runs of them, so that the threads
  // do not contend for every one; a few long steps (hashing large files) want one each.
  explicit ParallelLoop(std::size_t helpers, std::size_t chunk = 16);
  ~ParallelLoop();
  ParallelLoop(const ParallelLoop&) = delete;
  ParallelLoop& operator=(const ParallelLoop&) = delete;

  std::size_t workers() const { return helpers_.size() + 1; }

  // Calls step(worker, index) once for every index below `count`. `step` must not throw.
  void run(std::size_t count, const Step& step);

 private:
  void help(std::size_t worker);
  void work(std::size_t worker);

  std::mutex mutex_;
  std::condition_variable started_;
  std::condition_variable helpersDone_;
  const Step* step_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_ = 0;
  std::size_t run_ = 0;
  std::size_t helpersBusy_ = 0;
  bool stopping_ = false;
  const std::size_t chunk_;
  std::vector<std::thread> helpers_;
};

}  // namespace tessary
