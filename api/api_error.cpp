#include "api/api_error.h"

namespace tessary::Api {

ApiError::ApiError(Case errorCase, long statusCode, std::string description)
    : case_(errorCase), statusCode_(statusCode), description_(std::move(description)) {}

ApiError ApiError::requestFailed(long statusCode) {
  return ApiError(Case::requestFailed, statusCode,
                  "The request failed with status code " + std::to_string(statusCode));
}

ApiError ApiError::answerTooLarge(long statusCode, std::size_t limit) {
  return ApiError(Case::requestFailed, statusCode,
                  "The request failed: its answer (status code " + std::to_string(statusCode) +
                      ") is larger than the " + std::to_string(limit) + " bytes the app takes");
}

ApiError ApiError::invalidUrl() { return ApiError(Case::invalidUrl, 0, "Request for invalid URL"); }

ApiError ApiError::fileIsTooLarge() {
  return ApiError(Case::fileIsTooLarge, 0, "Attached file is too large to upload");
}

}  // namespace tessary::Api
