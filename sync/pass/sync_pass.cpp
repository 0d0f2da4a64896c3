#include "sync/pass/sync_pass.h"

#include <memory>
#include <optional>
#include <vector>

#include "foundation/error_description.h"
#include "foundation/parallel_loop.h"
#include "sync/pass/access_rejection.h"

namespace tessary {

namespace {
// Access that expires within this many seconds is renewed before the pass talks to the server.
constexpr std::int64_t kAccessMinTtlSeconds = 300;
// Threads for each transfer slot of a run: the rest do the local steps of their changes (a name
// search and a row before a transfer; the flush to disk, the rename and the row after a download)
// while the slots carry the next transfers.
constexpr std::size_t kThreadsPerTransferSlot = 4;

void logFailure(const LogChannel& log, std::string_view message, const std::exception_ptr& error) noexcept {
  try {
    log.error(message, LogContext(descriptionForLog(error)));
  } catch (...) {
    // Not even the line could be made (no memory): the pass still ends quietly.
  }
}
}  // namespace

SyncPass::SyncPass(const SyncSupervisorDependencies& dependencies, std::function<void()> pauseSupervisor,
                   std::function<void()> pauseUntilSyncFolderReturns)
    : dependencies_(dependencies),
      pauseSupervisor_(std::move(pauseSupervisor)),
      pauseUntilSyncFolderReturns_(std::move(pauseUntilSyncFolderReturns)) {}

SyncPassOutcome SyncPass::run() noexcept {
  hadTransientFailure_ = false;
  accessRefused_ = false;
  failures_.clear();
  endedWithoutFailure_ = false;
  reachedEnd_ = false;
  {
    std::lock_guard lock(refusalMutex_);
    accessRefusal_ = nullptr;
  }
  // A failure in any step ends this pass only; the supervisor goes on with later passes.
  try {
    runSteps();
  } catch (...) {
    // What no step handles itself: reading the user, or an abort's own pause or window.
    logFailure(dependencies_.log, "Aborting sync after an unexpected error", std::current_exception());
    try {
      failures_.setPassEnded(std::current_exception());
    } catch (...) {
      // No memory to keep the reason: the pass is still not completed.
    }
  }
  SyncPassOutcome outcome{.hadTransientFailure = hadTransientFailure_.load()};
  // The user has to sign in again: the views say so, not as a failed pass.
  if (!endedWithoutFailure_) {
    try {
      outcome.failure = failures_.summary();
    } catch (...) {
      // No memory for the summary: the pass still counts as not completed.
      reachedEnd_ = false;
    }
  }
  outcome.completed = reachedEnd_ && !outcome.failure;
  return outcome;
}

void SyncPass::runSteps() {
  // An alert the version check shows holds the pass until it is answered.
  bool appGoesOn = true;
  if (!completesOrEndsPass("Aborting sync, could not check the app version",
                           [&] { appGoesOn = dependencies_.appDelegate.checkAppVersion(); })) {
    return;
  }
  // The version is no longer supported and the app is ending: nothing more is synced.
  if (!appGoesOn) {
    endedWithoutFailure_ = true;
    return;
  }

  const std::shared_ptr<SyncUser> user = dependencies_.currentUser.currentUser();
  if (!user) return abortWithoutUser();
  try {
    user->refreshAccess(kAccessMinTtlSeconds);
  } catch (...) {
    return abortWithoutUser(std::current_exception());
  }

  std::shared_ptr<store::CoreData> cd;
  std::unique_ptr<ChangeDetector> detector;
  try {
    // A store that cannot be opened is a data source that cannot be loaded.
    cd = dependencies_.storeObjects.makeStoreObject(user->id());
    detector = dependencies_.detectors.makeDetector(cd);
    detector->detect();
  } catch (...) {
    // The service refused the access and renewing did not help: as when the access cannot be renewed.
    if (isAccessRejection(std::current_exception())) return abortWithoutUser(std::current_exception());
    return abortAfterFailedDetection(std::current_exception());
  }
  // The listing is complete: an entry of an item it did not see (gone, moved, or of another sync
  // folder) would show a stale badge where an item of that name turns up later.
  if (const ListedStatusKeys* listed = detector->listedItems()) dependencies_.statuses.keepOnlyListed(*listed);

  if (!completesOrEndsPass("Aborting sync, could not show the welcome window", [&] {
        if (detector->serverListsAreEmpty()) {
          dependencies_.mainActor.invoke([this] { dependencies_.appDelegate.showWelcomeWindowIfNeeded(); });
        }
      })) {
    return;
  }

  std::vector<std::shared_ptr<Diff>> diffs;
  if (!completesOrEndsPass("Aborting sync, could not collect the changes", [&] {
        diffs = detector->collectDiffs();
        // From here on the changes carry what they need: a first sync of many files would
        // otherwise hold every item's records beside its change until the pass ends.
        detector->releaseRecords();
      })) {
    return;
  }
  if (!carryOutAll(std::move(diffs))) {
    // Every later change would be refused as well; the user has to sign in again.
    dependencies_.statuses.flush();
    std::exception_ptr refusal;
    {
      std::lock_guard lock(refusalMutex_);
      refusal = accessRefusal_;
    }
    return abortWithoutUser(refusal);
  }
  // The badges show where the pass left every item, also while a delete dialog waits for an answer.
  dependencies_.statuses.flush();

  reachedEnd_ = true;
  completes("Could not show the pending delete dialogs", [this] { dependencies_.confirmations.showPendingDialogs(); });
}

bool SyncPass::completes(std::string_view failure, const std::function<void()>& step) noexcept {
  try {
    step();
    return true;
  } catch (...) {
    logFailure(dependencies_.log, failure, std::current_exception());
    return false;
  }
}

bool SyncPass::completesOrEndsPass(std::string_view failure, const std::function<void()>& step) noexcept {
  try {
    step();
    return true;
  } catch (...) {
    logFailure(dependencies_.log, failure, std::current_exception());
    try {
      failures_.setPassEnded(std::current_exception());
    } catch (...) {
      // No memory to keep the reason: the pass is still not completed.
    }
    return false;
  }
}

void SyncPass::abortWithoutUser(const std::exception_ptr& error) {
  endedWithoutFailure_ = true;
  dependencies_.log.notice("Aborting sync, no active user");
  pauseSupervisor_();
  // Left signed in, the windows would greet a user whose access is gone and offer no sign-in.
  if (requiresSignIn(error)) dependencies_.appDelegate.signOutAfterRefusedAccess();
  dependencies_.mainActor.post([&appDelegate = dependencies_.appDelegate] { appDelegate.showMainWindow(); });
}

void SyncPass::abortAfterFailedDetection(const std::exception_ptr& error) {
  const LogContext context(descriptionForLog(error));
  failures_.setPassEnded(error);
  // A list that got no answer (as any other data source) or a server error.
  if (dependencies_.detectionErrors.isTransient(error)) hadTransientFailure_ = true;
  switch (dependencies_.detectionErrors.classify(error)) {
    case DetectionFailure::serverList:
      dependencies_.log.warning("Aborting sync, could not retrieve list from API", context);
      return;
    case DetectionFailure::diskListing:
      // Without its folder nothing can sync; sync starts again once the folder is back.
      dependencies_.log.warning("Aborting sync, could not load file listing from disk", context);
      pauseUntilSyncFolderReturns_();
      return;
    case DetectionFailure::other:
      break;
  }
  dependencies_.log.warning("Aborting sync, could not load data sources", context);
}

bool SyncPass::carryOutAll(std::vector<std::shared_ptr<Diff>> diffs) {
  // Each change is let go once it ran (a project's change lives on in its files' changes that
  // still need it), so that what the pass holds shrinks as it goes rather than growing with every
  // row and path a change keeps.
  const std::size_t limit = dependencies_.parallelTransfers;
  if (limit <= 1) {
    for (auto& diff : diffs) {
      const bool accessHolds = carryOutSafely(*diff, diff->checkAllowed());
      diff.reset();
      if (!accessHolds) return false;
    }
    return true;
  }
  // Consecutive transfers of one priority that resolve: items of their own, whose projects the
  // changes of an earlier priority made. The pass's thread and its helpers, made for the first run,
  // take them one by one, each with a turn at the transfer slots. A download takes its slot only to
  // cross the wire, so there are more threads than slots: one picking a name or waiting for its
  // file to be flushed to disk leaves the wire to the next.
  // The run's changes by their place in `diffs`.
  std::vector<std::size_t> run;
  std::optional<ParallelLoop> workers;
  TransferSlots transferSlots(limit);
  transferSlots_ = &transferSlots;
  struct Forget {
    TransferSlots*& slots;
    ~Forget() { slots = nullptr; }
  } forget{transferSlots_};
  // The turn of a run's first transfer: the runs share the slots.
  std::size_t firstTurn = 0;
  const auto finishRun = [&] {
    if (run.size() == 1) {
      carryOutSafely(*diffs[run.front()], ResolutionAction::resolve);
    } else if (!run.empty()) {
      if (!workers) workers.emplace(limit * kThreadsPerTransferSlot - 1, 1);
      workers->run(run.size(), [&](std::size_t, std::size_t index) {
        // Taken by the change when it goes on the wire; passed on if it never does.
        TransferSlots::Slot slot = transferSlots.turn(firstTurn + index);
        std::shared_ptr<Diff>& diff = diffs[run[index]];
        // Refused beside this one: the access is gone for every later change too.
        if (!accessRefused_) carryOutSafely(*diff, ResolutionAction::resolve, &slot);
        // Each entry belongs to one worker.
        diff.reset();
      });
      firstTurn += run.size();
    }
    for (const std::size_t index : run) diffs[index].reset();
    run.clear();
    return !accessRefused_;
  };
  for (std::size_t index = 0; index < diffs.size(); ++index) {
    Diff& diff = *diffs[index];
    if (!diff.isTransfer() || (!run.empty() && diffs[run.front()]->priority() != diff.priority())) {
      if (!finishRun()) return false;
    }
    // A transfer's action is known before the transfers ahead of it in the run are done: each
    // decides on its own item and its project only.
    const ResolutionAction action = diff.checkAllowed();
    if (diff.isTransfer() && action == ResolutionAction::resolve) {
      run.push_back(index);
      continue;
    }
    if (!finishRun()) return false;
    const bool accessHolds = carryOutSafely(diff, action);
    diffs[index].reset();
    if (!accessHolds) return false;
  }
  return finishRun();
}

bool SyncPass::carryOutSafely(Diff& diff, ResolutionAction action, TransferSlots::Slot* slot) noexcept {
  bool accessHolds = true;
  // A change whose own failure handling fails is skipped like any failed change.
  completes("Could not carry out a change", [&] { accessHolds = carryOut(diff, action, slot); });
  return accessHolds;
}

bool SyncPass::carryOut(Diff& diff, ResolutionAction action, TransferSlots::Slot* slot) {
  const LogChannel& log = dependencies_.log;
  try {
    switch (action) {
      case ResolutionAction::resolve:
        log.info("Resolving difference", LogContext(diff.logDescription()));
        if (slot) {
          diff.resolveHolding(*slot);
        } else {
          diff.resolve();
        }
        break;
      case ResolutionAction::noAction:
        log.debug("No action to take", LogContext(diff.logDescription()));
        break;
      case ResolutionAction::notPermitted:
        log.info("Handling missing permission", LogContext(diff.logDescription()));
        diff.handleNotPermitted();
        break;
      case ResolutionAction::requestConfirmation:
        log.info("Requesting confirmation", LogContext(diff.logDescription()));
        diff.requestConfirmation();
        break;
      case ResolutionAction::revert:
        log.info("Reverting", LogContext(diff.logDescription()));
        diff.revert();
        break;
      case ResolutionAction::hide:
        log.info("Marking as hidden", LogContext(diff.logDescription()));
        diff.hide();
        break;
    }
  } catch (...) {
    // A failed change never ends the pass: it is recorded, and the next pass detects it again.
    const auto error = std::current_exception();
    log.notice(diff.errorDescription(), LogContext(descriptionForLog(error)));
    if (dependencies_.detectionErrors.isTransient(error)) hadTransientFailure_ = true;
    failures_.addFailedChange(error);
    const bool refused = isAccessRejection(error);
    // Before the change is recorded, so that no transfer beside it starts another once it is.
    if (refused) {
      {
        std::lock_guard lock(refusalMutex_);
        if (!accessRefusal_) accessRefusal_ = error;
      }
      accessRefused_ = true;
      // A transfer beside this one that has not gone on the wire yet never does: it fails as the
      // server would have failed it.
      if (transferSlots_) transferSlots_->close(error);
    }
    diff.recordFailure(error);
    return !refused;
  }
  log.debug("Resolved", LogContext(diff.logDescription()));
  return true;
}

}  // namespace tessary
