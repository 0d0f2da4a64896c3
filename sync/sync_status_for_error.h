#pragma once

#include <exception>

#include "foundation/sync_status.h"

namespace tessary {

// The status a failed change records for its item, by the kind of error:
//   Api::ApiError fileIsTooLarge                 failedLargeFileSize
//   Api::ApiError requestFailed with status 413  failedOverStorageLimit
//   any other Api::ApiError                      failedWithApiError
//   a transfer that got no answer (TransportError: no connection, a stall, a cut body)
//                                                failedWithApiError
//   anything else (DiffError, store and file errors, no error at all)
//                                                failed
// failedWithoutPermissions is never the answer; only the permission handling writes it.
SyncStatus syncStatusForError(const std::exception_ptr& error) noexcept;

}  // namespace tessary
