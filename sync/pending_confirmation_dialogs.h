#pragma once

namespace tessary {

// The delete-confirmation registry as the end of a sync pass sees it.
class PendingConfirmationDialogs {
 public:
  virtual ~PendingConfirmationDialogs() = default;

  // Opens one delete dialog per set of offered options for the confirmations that were requested
  // and not yet shown. Called off the main thread; never throws.
  virtual void showPendingDialogs() = 0;
};

}  // namespace tessary
