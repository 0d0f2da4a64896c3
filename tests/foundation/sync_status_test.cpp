/*
 * Checks that every SyncStatus case maps to its raw text and back, and to its badge symbol and
 * label, through one table kept in the order of allCases. It also checks that parsing accepts only
 * exact raw texts, and that two cases with the same badge stay distinct values.
 */
#include "foundation/sync_status.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace tessary {
namespace {

TEST(SyncStatusTest, EveryCaseRoundTripsThroughItsRawTextWithItsBadge) {
  struct Case {
    SyncStatus status;
    const char* rawValue;
    const char* symbol;
    const char* label;
  };
  // Hidden and unknown share a symbol and label, so only the raw text tells them apart.
  const Case cases[] = {
      {SyncStatus::hidden, "Hidden", "questionmark.circle.fill", "Not in sync"},
      {SyncStatus::unknown, "NotSynced", "questionmark.circle.fill", "Not in sync"},
      {SyncStatus::uploading, "Uploading", "arrow.down.circle.fill", "Uploading to Tessary"},
      {SyncStatus::downloading, "Syncing", "arrow.up.circle.fill", "Downloading from Tessary"},
      {SyncStatus::waitingForConfirmation, "WaitingForUserConfirmation", "questionmark.circle.fill",
       "Waiting for confirmation"},
      {SyncStatus::inSync, "Synced", "checkmark.circle.fill", "In sync"},
      {SyncStatus::failed, "SyncFailed", "exclamationmark.circle.fill", "Failed"},
      {SyncStatus::failedWithApiError, "FailedWithApiError", "exclamationmark.circle.fill",
       "Failed to sync with Tessary server"},
      {SyncStatus::failedOverStorageLimit, "FailedOverStorageLimit", "exclamationmark.circle.fill",
       "Storage limit exceeded"},
      {SyncStatus::failedWithoutPermissions, "FailedWithoutPermissions", "exclamationmark.circle.fill",
       "Missing permissions"},
      {SyncStatus::failedLargeFileSize, "FailedLargeFileSize", "exclamationmark.circle.fill", "Exceeds file size limit"},
  };
  // The table is in declaration order, which is also the order of allCases.
  ASSERT_EQ(SyncStatus::allCases().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.rawValue);
    // Indexing allCases by the table position checks both the case set and its order.
    EXPECT_EQ(SyncStatus::allCases()[i], c.status);
    EXPECT_EQ(c.status.rawValue(), c.rawValue);
    // Parsing the raw text back must give the same case, which makes rawValue and fromRawValue
    // inverse for every case.
    EXPECT_EQ(SyncStatus::fromRawValue(c.rawValue), c.status);
    EXPECT_EQ(c.status.badgeSymbolName(), c.symbol);
    EXPECT_EQ(c.status.badgeLabel(), c.label);
  }
}

TEST(SyncStatusTest, RejectsEveryTextThatIsNotExactlyARawText) {
  // Matching is exact: a change of case, a leading or trailing space, a label-like word, a case's
  // own name or an empty text all give nullopt.
  for (const char* text : {"synced", " Synced", "Synced ", "SYNCED", "Downloading", "inSync", ""}) {
    EXPECT_EQ(SyncStatus::fromRawValue(text), std::nullopt) << '"' << text << '"';
  }
}

TEST(SyncStatusTest, HiddenAndUnknownShareTheirBadgeButStayDistinct) {
  const SyncStatus hidden = SyncStatus::hidden;
  const SyncStatus unknown = SyncStatus::unknown;
  EXPECT_NE(hidden, unknown);
  EXPECT_NE(hidden.rawValue(), unknown.rawValue());
  // Putting the cases in an unordered_set needs a std::hash for SyncStatus; a set size equal to
  // caseCount means no two cases compare equal.
  std::unordered_set<SyncStatus> distinct(SyncStatus::allCases().begin(), SyncStatus::allCases().end());
  EXPECT_EQ(distinct.size(), SyncStatus::caseCount);
}

}  // namespace
}  // namespace tessary
