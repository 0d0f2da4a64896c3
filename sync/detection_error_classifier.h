#pragma once

#include <exception>

namespace tessary {

// The kinds of detection failure that the pass tells apart.
enum class DetectionFailure {
  serverList,   // the server API client failed a list request
  diskListing,  // the sync folder could not be listed
  other,
};

// Tells which kind of failure an error thrown by ChangeDetector::detect, or by a change, is. The
// error types live with the API client and the folder listing.
class DetectionErrorClassifier {
 public:
  virtual ~DetectionErrorClassifier() = default;

  virtual DetectionFailure classify(const std::exception_ptr& error) const = 0;
  // Whether a failed list or change may succeed when simply tried again soon: no answer from the
  // server, or a server error (5xx). A refusal (any other 4xx: permission, storage limit, a refused
  // name), a name refused before sending, or a local failure is not.
  virtual bool isTransient(const std::exception_ptr& error) const = 0;
};

}  // namespace tessary
