#include "sync/detection/sync_detection_error_classifier.h"

#include "api/api_error.h"
#include "platform/http/transport_error.h"
#include "sync/detection/sync_directory_enumeration_error.h"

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

bool SyncDetectionErrorClassifier::isTransient(const std::exception_ptr& error) const {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const Api::ApiError& apiError) {
    return apiError.errorCase() == Api::ApiError::Case::requestFailed && apiError.statusCode() >= 500 &&
           apiError.statusCode() <= 599;
  } catch (const platform::http::AnswerTooLargeError&) {
    // The same answer would come again.
    return false;
  } catch (const platform::http::TransportError&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace tessary
