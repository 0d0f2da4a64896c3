#include "sync/sync_reason.h"

namespace tessary {

std::string_view text(SyncReason reason) {
  switch (reason) {
    case SyncReason::finderEvent:
      return "Finder event";
    case SyncReason::syncTimer:
      return "Sync timer fired";
    case SyncReason::userInput:
      return "User input";
    case SyncReason::serviceStarted:
      return "Sync service started";
    case SyncReason::retryAfterFailure:
      return "Retrying after a transient failure";
  }
  return "Unknown";
}

bool skipsNextDebounce(SyncReason reason) {
  return reason == SyncReason::userInput || reason == SyncReason::serviceStarted;
}

}  // namespace tessary
