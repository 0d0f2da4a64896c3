#pragma once

#include <cstdint>
#include <string_view>

namespace tessary {

// Why a sync was requested (SyncSupervisor::SyncReason).
enum class SyncReason : std::uint8_t {
  finderEvent = 0,     // the file event stream
  syncTimer = 1,       // the 300-second timer
  userInput = 2,       // the sync-now button, a delete-dialog answer
  serviceStarted = 3,  // SyncSupervisor::start
  retryAfterFailure = 4,  // a pass that failed on what a later try may mend
};

// The context of the "Full sync requested" line.
std::string_view text(SyncReason reason);

// The user is waiting for these, so the next full sync starts its pass without the debounce wait.
bool skipsNextDebounce(SyncReason reason);

}  // namespace tessary
