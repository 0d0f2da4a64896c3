#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

namespace tessary {

// What went wrong in one pass: the reasons of the changes that failed, counted, and the failure that
// ended the pass early, if one did. Changes that run side by side record into it at once.
class PassFailures {
 public:
  struct Summary {
    // The one-line reason that most failures share; the first to reach that count on a tie.
    std::string reason;
    std::size_t failedItems = 0;
  };

  void clear();
  // A change that could not be carried out.
  void addFailedChange(const std::exception_ptr& error);
  // The pass ended before it carried out its changes (the listing or detection failed).
  void setPassEnded(const std::exception_ptr& error);

  // Nothing when the pass neither ended early nor had a change fail.
  std::optional<Summary> summary() const;

 private:
  mutable std::mutex mutex_;
  absl::flat_hash_map<std::string, std::size_t> reasonCounts_;
  std::string mostFrequent_;
  std::size_t mostFrequentCount_ = 0;
  std::size_t failedItems_ = 0;
  std::optional<std::string> endedWith_;
};

// The error as one short line for the user: a transfer's failure by libcurl's text alone (without the
// address and the timings that follow it), any other error by the first line of its description.
std::string failureReason(const std::exception_ptr& error);

}  // namespace tessary
