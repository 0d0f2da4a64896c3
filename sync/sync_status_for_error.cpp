#include "sync/sync_status_for_error.h"

#include "api/api_error.h"
#include "platform/http/transport_error.h"

namespace tessary {

SyncStatus syncStatusForError(const std::exception_ptr& error) noexcept {
  if (!error) return SyncStatus::failed;
  try {
    std::rethrow_exception(error);
  } catch (const Api::ApiError& apiError) {
    switch (apiError.errorCase()) {
      case Api::ApiError::Case::fileIsTooLarge:
        return SyncStatus::failedLargeFileSize;
      case Api::ApiError::Case::requestFailed:
        return apiError.statusCode() == 413 ? SyncStatus::failedOverStorageLimit : SyncStatus::failedWithApiError;
      case Api::ApiError::Case::invalidUrl:
        return SyncStatus::failedWithApiError;
    }
    return SyncStatus::failedWithApiError;
  } catch (const platform::http::TransportError&) {
    return SyncStatus::failedWithApiError;
  } catch (...) {
    return SyncStatus::failed;
  }
}

}  // namespace tessary
