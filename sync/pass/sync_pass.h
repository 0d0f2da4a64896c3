#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <string_view>
#include <vector>

#include "sync/diff.h"
#include "sync/pass/pass_failures.h"
#include "sync/pass/sync_supervisor_dependencies.h"

namespace tessary {

// What a pass tells the supervisor about itself.
struct SyncPassOutcome {
  // A server list or a change failed on what a later try may mend (DetectionErrorClassifier).
  bool hadTransientFailure = false;
  // Every step ran, through the last change, and nothing failed.
  bool completed = false;
  // What failed: the listing or detection, another step that ended the pass, or changes. Nothing
  // when the pass completed, and when it ended for want of a signed-in user or because the app ends.
  std::optional<PassFailures::Summary> failure;
};

// One sync pass: the version check, a signed-in user with fresh access, change detection, every
// detected change in order, and last the delete dialogs that the changes asked for. Each run makes
// its own store object and detector and releases them, and the changes, when it ends.
//
// Uploads and downloads that follow each other in the order and share a priority are resolved side
// by side, up to the dependencies' parallelTransfers at once on the wire (a download that has its
// bytes finishes beside them, and gives its place to the next); the pass waits for all of them before
// the next other change or the next priority. Every other change runs alone, in its place. A
// change that met an access refused for good lets the transfers beside it finish and starts no other.
class SyncPass {
 public:
  // `pauseSupervisor` pauses the supervisor without waiting for the running sync (this pass);
  // `pauseUntilSyncFolderReturns` does the same and has the supervisor start again by itself once
  // the sync folder can be listed again.
  SyncPass(const SyncSupervisorDependencies& dependencies, std::function<void()> pauseSupervisor,
           std::function<void()> pauseUntilSyncFolderReturns);

  // Blocks until the pass is done; failures end the pass or the change, never the caller.
  SyncPassOutcome run() noexcept;

 private:
  void runSteps();
  // No user, or one whose access cannot be renewed or was refused after a renewal (`error`, when
  // there is one): pause and let the user sign in again. Where only a new sign-in helps
  // (requiresSignIn), the user is signed out first.
  void abortWithoutUser(const std::exception_ptr& error = nullptr);
  void abortAfterFailedDetection(const std::exception_ptr& error);
  // Carries out the changes in order, transfers side by side, and lets each go once it ran; false
  // when the service refused the user's access for good, after which no further change starts.
  bool carryOutAll(std::vector<std::shared_ptr<Diff>> diffs);
  // Runs the change's `action`; false when the service refused the user's access for good.
  // `slot`, for a transfer beside others, is the transfer slot it holds.
  bool carryOut(Diff& diff, ResolutionAction action, TransferSlots::Slot* slot = nullptr);
  // carryOut(diff, action) that never throws: a change whose own failure handling fails is skipped
  // like any failed change.
  bool carryOutSafely(Diff& diff, ResolutionAction action, TransferSlots::Slot* slot = nullptr) noexcept;
  // Runs one step; when it throws, logs `failure` with the error and answers false.
  bool completes(std::string_view failure, const std::function<void()>& step) noexcept;
  // completes() for a step without which the pass cannot go on: its failure is the pass's.
  bool completesOrEndsPass(std::string_view failure, const std::function<void()>& step) noexcept;

  const SyncSupervisorDependencies& dependencies_;
  std::function<void()> pauseSupervisor_;
  std::function<void()> pauseUntilSyncFolderReturns_;
  // Of the running pass; set by changes that run side by side.
  std::atomic<bool> hadTransientFailure_ = false;
  // A change met an access the service refused for good; no further change starts.
  std::atomic<bool> accessRefused_ = false;
  // Of the running pass: what failed in it.
  PassFailures failures_;
  // Of the running pass: it ended without a signed-in user, or because the app ends.
  bool endedWithoutFailure_ = false;
  // Of the running pass: every step ran.
  bool reachedEnd_ = false;
  // The slots of the transfers of carryOutAll while it runs; none otherwise.
  TransferSlots* transferSlots_ = nullptr;
  // The first such change's error; written before accessRefused_ is set.
  std::mutex refusalMutex_;
  std::exception_ptr accessRefusal_;
};

}  // namespace tessary
