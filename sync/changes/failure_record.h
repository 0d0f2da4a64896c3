#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "foundation/sync_status.h"
#include "sync/change_services.h"

namespace tessary {

// Shows a failed change: the status for `error` on the item at `item` for the badges (none where
// the item is gone from disk), then in the item's row through `writeRowStatus`, which gets the
// status's raw text. Never throws: the store logs its own failures, and a failure to record one (no
// memory for a text) must not end the pass; the next pass meets the item again. Answers the status.
SyncStatus recordFailedStatus(const ChangeServices& services, const std::optional<std::filesystem::path>& item,
                              const std::exception_ptr& error,
                              const std::function<void(const std::string& rawStatus)>& writeRowStatus) noexcept;

// Opens the storage-limit alert when `status` says the server refused a file for lack of space.
// Never throws: the alert is a courtesy, the failure is already recorded.
void alertWhenOverStorageLimit(const ChangeServices& services, SyncStatus status) noexcept;

}  // namespace tessary
