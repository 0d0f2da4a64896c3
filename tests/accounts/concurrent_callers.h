#pragma once

#include <chrono>
#include <deque>
#include <future>
#include <stdexcept>

#include "tests/accounts/auth_harness.h"

namespace tessary::test {

// Calls Auth::getAccess on threads of their own. When it goes, it first lets every held token
// request and store load go on and only then waits for its callers, so a failed expectation ends
// the test instead of leaving a caller blocked for ever. Make it after the harness it uses.
class ConcurrentCallers {
 public:
  explicit ConcurrentCallers(AuthHarness& harness) : harness_(harness) {}
  ConcurrentCallers(const ConcurrentCallers&) = delete;
  ConcurrentCallers& operator=(const ConcurrentCallers&) = delete;
  ~ConcurrentCallers() {
    harness_.tokenEndpoint.release();
    harness_.store.releaseLoad();
    // The callers' futures wait for their threads as the members go, after this.
  }

  // Starts getAccess with `minTtl` on a new thread.
  std::future<Auth::Access>& start(std::chrono::seconds minTtl) {
    return callers_.emplace_back(
        std::async(std::launch::async, [this, minTtl] { return harness_.auth.getAccess(minTtl); }));
  }

  // The caller's access. Rethrows what the caller threw, and throws when it does not answer in time:
  // either ends the test with a failure.
  static Auth::Access answerOf(std::future<Auth::Access>& caller) {
    if (caller.wait_for(kGenerousTimeout) != std::future_status::ready) {
      throw std::runtime_error("a caller of getAccess did not answer");
    }
    return caller.get();
  }

 private:
  AuthHarness& harness_;
  // A deque keeps the references start() hands out valid.
  std::deque<std::future<Auth::Access>> callers_;
};

}  // namespace tessary::test
