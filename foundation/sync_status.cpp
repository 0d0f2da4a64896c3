#include "foundation/sync_status.h"

namespace tessary {

namespace {

struct Badge {
  std::string_view rawValue;
  std::string_view symbolName;
  std::string_view label;
};

// Indexed by SyncStatus::Case. The arrows look swapped but are what the badges have always shown.
constexpr std::array<Badge, SyncStatus::caseCount> kBadges{{
    {"Hidden", "questionmark.circle.fill", "Not in sync"},
    {"NotSynced", "questionmark.circle.fill", "Not in sync"},
    {"Uploading", "arrow.down.circle.fill", "Uploading to Tessary"},
    {"Syncing", "arrow.up.circle.fill", "Downloading from Tessary"},
    {"WaitingForUserConfirmation", "questionmark.circle.fill", "Waiting for confirmation"},
    {"Synced", "checkmark.circle.fill", "In sync"},
    {"SyncFailed", "exclamationmark.circle.fill", "Failed"},
    {"FailedWithApiError", "exclamationmark.circle.fill", "Failed to sync with Tessary server"},
    {"FailedOverStorageLimit", "exclamationmark.circle.fill", "Storage limit exceeded"},
    {"FailedWithoutPermissions", "exclamationmark.circle.fill", "Missing permissions"},
    {"FailedLargeFileSize", "exclamationmark.circle.fill", "Exceeds file size limit"},
}};

constexpr std::array<SyncStatus, SyncStatus::caseCount> kAllCases{
    SyncStatus::hidden,
    SyncStatus::unknown,
    SyncStatus::uploading,
    SyncStatus::downloading,
    SyncStatus::waitingForConfirmation,
    SyncStatus::inSync,
    SyncStatus::failed,
    SyncStatus::failedWithApiError,
    SyncStatus::failedOverStorageLimit,
    SyncStatus::failedWithoutPermissions,
    SyncStatus::failedLargeFileSize,
};

}  // namespace

std::optional<SyncStatus> SyncStatus::fromRawValue(std::string_view rawValue) {
  for (SyncStatus status : kAllCases) {
    if (status.rawValue() == rawValue) return status;
  }
  return std::nullopt;
}

const std::array<SyncStatus, SyncStatus::caseCount>& SyncStatus::allCases() { return kAllCases; }

std::string_view SyncStatus::rawValue() const { return kBadges[value_].rawValue; }
std::string_view SyncStatus::badgeSymbolName() const { return kBadges[value_].symbolName; }
std::string_view SyncStatus::badgeLabel() const { return kBadges[value_].label; }

}  // namespace tessary
