#pragma once

#include <functional>
#include <future>
#include <type_traits>

namespace tessary {

// The main thread, where windows, menus and the observable mirrors live. The app runs it over the
// Qt event loop; tests and tools over an EventLoopMainActor that they pump.
class MainActor {
 public:
  virtual ~MainActor() = default;

  // Queues `work` to run on the main thread later; returns at once.
  virtual void post(std::function<void()> work) = 0;
  virtual bool isMainThread() const = 0;

  // Runs `work` on the main thread and returns its result (or rethrows its exception): inline when
  // called on the main thread, else by posting it and blocking until the main thread ran it.
  template <typename Work>
  auto invoke(Work&& work) -> std::invoke_result_t<Work> {
    if (isMainThread()) return work();
    std::packaged_task<std::invoke_result_t<Work>()> task(std::forward<Work>(work));
    auto result = task.get_future();
    post([&task] { task(); });
    return result.get();
  }
};

}  // namespace tessary
