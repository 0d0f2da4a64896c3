#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/clock.h"
#include "foundation/log.h"
#include "foundation/main_actor.h"
#include "sync/confirmation_option.h"
#include "sync/delete_dialog_windows.h"
#include "sync/pending_confirmation_dialogs.h"
#include "sync/sync_requester.h"

namespace tessary {

// The record of the user's answers about local deletions, keyed by the item's server id (an
// asset's id, a project's id). A deletion change asks for its item's status in every pass and
// requests a confirmation while none is known; the end of each pass opens one delete dialog per set
// of offered options for the new requests; an answer counts for every item of its dialog for 90
// seconds and asks for a pass at once.
//
// A dialog is recorded, and its items marked pending, before its window opens, so an answer given
// at once is never lost; a window closed without an answer gives its items back, and the next pass
// offers them again.
//
// Its state is guarded by one mutex that is never held while a window opens or a pass is requested.
class ConfirmationStatus final : public PendingConfirmationDialogs, public DeleteDialogAnswers {
 public:
  using Option = ConfirmationOption;
  using Status = ConfirmationState;

  // How long a recorded answer counts.
  static constexpr std::chrono::seconds responseValidity{90};

  // Each must outlive the registry.
  struct Dependencies {
    // Times the answers, on its monotonic time: a change of the wall clock neither shortens nor
    // stretches an answer's life.
    Clock& clock;
    // Where the dialog windows open.
    MainActor& mainActor;
    DeleteDialogWindows& windows;
    // Asked for a pass after every answer.
    SyncRequester& syncs;
    const LogChannel& log = Log::sync();
  };

  explicit ConfirmationStatus(Dependencies dependencies);

  ConfirmationStatus(const ConfirmationStatus&) = delete;
  ConfirmationStatus& operator=(const ConfirmationStatus&) = delete;

  // Makes the process-wide registry; once, when the app launches.
  static ConfirmationStatus& configureShared(Dependencies dependencies);
  // The process-wide registry; throws std::logic_error before configureShared.
  static ConfirmationStatus& shared();

  // Asks the user about the deletion of `apiId`, shown as `displayName` with the buttons of
  // `options`. An entry that is waiting for its dialog or its answer, or whose answer still counts,
  // is kept as it is, name and options included; an expired answer is replaced.
  void request(const std::string& apiId, const std::string& displayName, const std::vector<Option>& options);

  // The item's state; unneeded for an item never requested and for an expired answer.
  Status status(const std::string& apiId) const;

  // Opens one dialog per set of options for the entries requested and not yet shown, each entry
  // in exactly one dialog, listed in the order they were requested. A dialog that cannot be
  // opened gives its entries back for the next pass. Never throws.
  void showPendingDialogs() noexcept override;

  // Records `option` for every item of dialog `dialogId`, valid for 90 seconds, forgets the dialog
  // and requests a pass for the user's input. A dialog that is not open (answered already, or
  // unknown) changes nothing and requests nothing.
  void answer(Option option, const DeleteDialogId& dialogId) override;

  // Forgets dialog `dialogId` and gives its items back as requested, so the next pass offers them
  // again; requests no pass, so a closed window does not open again at once.
  void closedWithoutAnswer(const DeleteDialogId& dialogId) override;

 private:
  struct Metadata {
    Status status;
    std::string apiId;
    std::string displayName;
    std::set<Option> options;
    std::optional<DeleteDialogId> dialogId;
    std::optional<Clock::Instant> responseExpiresAt;
    // When it was requested, among all entries: dialogs list their items in this order.
    std::uint64_t requestNumber;
  };

  struct DialogToOpen {
    DeleteDialogId id;
    std::set<Option> options;
    std::vector<std::string> displayNames;
  };

  bool hasExpired(const Metadata& entry) const;
  // Takes every requested entry into a dialog of its option set; the dialogs are recorded and their
  // entries pending when this returns.
  std::vector<DialogToOpen> takeRequestedEntries();
  void open(const DialogToOpen& dialog) noexcept;

  const Dependencies dependencies_;

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Metadata> metadataByApiId_;
  // The open dialogs, each with the server ids of the items it lists.
  std::unordered_map<DeleteDialogId, std::vector<std::string>> pendingDialogs_;
  std::uint64_t requestCount_ = 0;
};

}  // namespace tessary
