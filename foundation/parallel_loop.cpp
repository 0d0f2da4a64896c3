#include "foundation/parallel_loop.h"

#include <algorithm>

namespace tessary {

ParallelLoop::ParallelLoop(std::size_t helpers, std::size_t chunk) : chunk_(std::max<std::size_t>(chunk, 1)) {
  helpers_.reserve(helpers);
  for (std::size_t worker = 1; worker <= helpers; ++worker) helpers_.emplace_back([this, worker] { help(worker); });
}

ParallelLoop::~ParallelLoop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  started_.notify_all();
  for (auto& helper : helpers_) helper.join();
}

void ParallelLoop::run(std::size_t count, const Step& step) {
  {
    std::lock_guard lock(mutex_);
    step_ = &step;
    count_ = count;
    next_ = 0;
    ++run_;
    helpersBusy_ = helpers_.size();
  }
  started_.notify_all();
  work(0);
  // Every helper takes part in every run, also when it comes too late to find a step left, so that
  // none of them still reads this run's step when the next run begins.
  std::unique_lock lock(mutex_);
  helpersDone_.wait(lock, [&] { return helpersBusy_ == 0; });
  step_ = nullptr;
}

void ParallelLoop::help(std::size_t worker) {
  std::size_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      started_.wait(lock, [&] { return stopping_ || run_ != seen; });
      if (stopping_) return;
      seen = run_;
    }
    work(worker);
    std::lock_guard lock(mutex_);
    if (--helpersBusy_ == 0) helpersDone_.notify_one();
  }
}

void ParallelLoop::work(std::size_t worker) {
  for (;;) {
    const std::size_t begin = next_.fetch_add(chunk_);
    if (begin >= count_) return;
    const std::size_t end = std::min(begin + chunk_, count_);
    for (std::size_t index = begin; index < end; ++index) (*step_)(worker, index);
  }
}

}  // namespace tessary
