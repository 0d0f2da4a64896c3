#pragma once

#include "sync/detection_error_classifier.h"

namespace tessary {

// Tells the failures of DiffDetector::detect apart: the API client's errors (Api::ApiError), the
// listing's (SyncDirectoryEnumerationError), and everything else, such as an unreadable store or a
// transfer that got no answer.
class SyncDetectionErrorClassifier final : public DetectionErrorClassifier {
 public:
  DetectionFailure classify(const std::exception_ptr& error) const override;
  bool isTransient(const std::exception_ptr& error) const override;
};

}  // namespace tessary
