#pragma once

#include <cstddef>
#include <string>

#include "foundation/clock.h"

namespace tessary {

// The last pass did not complete: its listing or detection failed, or a change could not be carried
// out. The views show it until a pass completes.
struct SyncFailure {
  Clock::WallTime failedAt;
  // One line: the most frequent reason among the failures.
  std::string reason;
  // The changes that could not be carried out; 0 when the pass ended before its changes.
  std::size_t failedItems = 0;

  bool operator==(const SyncFailure&) const = default;
};

// When the supervisor runs its next pass without being asked.
struct NextSyncAttempt {
  enum class Kind {
    // Sync is paused: only a start runs another pass.
    none,
    // At `at`: a retry after a transient failure, the timer, or a request already waiting.
    at,
    // The sync folder could not be listed: the next pass runs once it can be again.
    whenSyncFolderReturns,
  };
  Kind kind = Kind::none;
  Clock::WallTime at{};

  bool operator==(const NextSyncAttempt&) const = default;
};

}  // namespace tessary
