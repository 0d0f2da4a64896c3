#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace tessary {

// Runs `count` fetches, fetch(0) to fetch(count - 1), on a few threads of its own and hands their
// results over in index order. A fetch starts only once it is fewer than `ahead` places after the
// one the caller waits for, so the results that wait to be taken stay few. Once a taken fetch
// failed, no further one starts; the ones already running end, and their results are dropped.
template <typename T>
class OrderedFetches {
 public:
  using Fetch = std::function<T(std::size_t index)>;

  OrderedFetches(std::size_t count, Fetch fetch, std::size_t threads, std::size_t ahead)
      : fetch_(std::move(fetch)), results_(count), ahead_(std::max<std::size_t>(1, ahead)) {
    for (std::size_t i = 0; i < std::min(threads, count); ++i) workers_.emplace_back([this] { work(); });
  }
  ~OrderedFetches() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
    for (auto& worker : workers_) worker.join();
  }
  OrderedFetches(const OrderedFetches&) = delete;
  OrderedFetches& operator=(const OrderedFetches&) = delete;

  std::size_t size() const { return results_.size(); }

  // The result of the next fetch in index order, once it ended, or its exception. Each is taken once.
  T takeNext() {
    std::unique_lock lock(mutex_);
    const std::size_t index = taken_;
    changed_.wait(lock, [&] { return results_[index].has_value(); });
    Result result = std::move(*results_[index]);
    results_[index].reset();
    ++taken_;
    if (std::holds_alternative<std::exception_ptr>(result)) stopped_ = true;
    lock.unlock();
    changed_.notify_all();
    if (auto* error = std::get_if<std::exception_ptr>(&result)) std::rethrow_exception(*error);
    return std::move(std::get<T>(result));
  }

 private:
  using Result = std::variant<T, std::exception_ptr>;

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopped_ || next_ == results_.size() || next_ < taken_ + ahead_; });
      if (stopped_ || next_ == results_.size()) return;
      const std::size_t index = next_++;
      lock.unlock();
      Result result = fetchCaught(index);
      lock.lock();
      results_[index] = std::move(result);
      changed_.notify_all();
    }
  }

  Result fetchCaught(std::size_t index) {
    try {
      return Result(std::in_place_index<0>, fetch_(index));
    } catch (...) {
      return Result(std::in_place_index<1>, std::current_exception());
    }
  }

  const Fetch fetch_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::optional<Result>> results_;
  const std::size_t ahead_;
  std::size_t next_ = 0;
  std::size_t taken_ = 0;
  bool stopped_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace tessary
