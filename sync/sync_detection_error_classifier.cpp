#include "sync/sync_detection_error_classifier.h"

#include "api/api_error.h"
#include "sync/sync_directory_enumeration_error.h"

namespace tessary {

DetectionFailure SyncDetectionErrorClassifier::classify(const std::exception_ptr& error) const {
  if (!error) return DetectionFailure::other;
  try {
    std::rethrow_exception(error);
  } catch (const Api::ApiError&) {
    return DetectionFailure::serverList;
  } catch (const SyncDirectoryEnumerationError&) {
    return DetectionFailure::diskListing;
  } catch (...) {
    return DetectionFailure::other;
  }
}

}  // namespace tessary
