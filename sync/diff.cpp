#include "sync/diff.h"

#include "sync/diff_error.h"

namespace tessary {

void Diff::resolveHolding(TransferSlots::Slot& slot) {
  slot.take();
  resolve();
}

ResolutionAction Diff::checkAllowed() noexcept { return ResolutionAction::resolve; }

void Diff::handleNotPermitted() { throw DiffError(DiffError::actionNotImplemented); }

void Diff::requestConfirmation() { throw DiffError(DiffError::actionNotImplemented); }

void Diff::revert() { throw DiffError(DiffError::actionNotImplemented); }

void Diff::hide() { throw DiffError(DiffError::actionNotImplemented); }

}  // namespace tessary
