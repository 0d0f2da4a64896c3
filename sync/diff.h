#pragma once

#include <exception>
#include <string>

#include "sync/resolution_action.h"
#include "sync/resolution_priority.h"
#include "sync/transfer_slots.h"

namespace tessary {

// One change that detection found between the sync folder, the local store and the server. The
// pass asks checkAllowed first, then runs at most one of the five actions, and hands a failure of
// that action to recordFailure. Every operation blocks its caller until it is done.
class Diff {
 public:
  virtual ~Diff() = default;

  // Carries the change out: server calls, file transfers, moves on disk, store updates.
  virtual void resolve() = 0;
  // The same, for a transfer that runs beside others and has a turn at the pass's transfer slots:
  // a change takes `slot` (Slot::take) before it goes on the wire, and may give it back once its
  // bytes have crossed it, before its local steps end. By default it takes the slot first and keeps
  // it to the end.
  virtual void resolveHolding(TransferSlots::Slot& slot);

  // Which action the pass runs; the default resolves at once. Never throws, so nothing escapes
  // the failure path of a change.
  virtual ResolutionAction checkAllowed() noexcept;

  // The optional actions. A change that does not give its own throws
  // DiffError::actionNotImplemented, which the pass treats like any other failed action.
  virtual void handleNotPermitted();
  virtual void requestConfirmation();
  virtual void revert();
  virtual void hide();

  // Records that `error`, thrown by one of the actions, failed the change: the item's status, or
  // the removal of a row that this change made. Never throws.
  virtual void recordFailure(const std::exception_ptr& error) noexcept = 0;

  // The context of the pass's log lines about this change.
  virtual std::string logDescription() const = 0;
  // The message the pass logs when an action of this change throws.
  virtual std::string errorDescription() const = 0;
  virtual ResolutionPriority priority() const = 0;

  // Whether resolving moves a file's bytes to or from the server (an upload or a download of one
  // item): the pass may resolve such changes of one priority side by side.
  virtual bool isTransfer() const { return false; }
};

}  // namespace tessary
