#pragma once

#include <exception>

namespace tessary {

// The kinds of detection failure that the pass tells apart.
enum class DetectionFailure {
  serverList,   // the server API client failed a list request
  diskListing,  // the sync folder could not be listed
  other,
};

// Tells which kind of failure an error thrown by ChangeDetector::detect is. The error types live
// with the API client and the folder listing.
class DetectionErrorClassifier {
 public:
  virtual ~DetectionErrorClassifier() = default;

  virtual DetectionFailure classify(const std::exception_ptr& error) const = 0;
};

}  // namespace tessary
