#pragma once

namespace tessary {

// The application delegate's operations that a sync pass uses.
class AppDelegateOperations {
 public:
  virtual ~AppDelegateOperations() = default;

  // Called off the main thread; returns when the version check and any alert it shows are done.
  virtual void checkAppVersion() = 0;
  // Main thread only.
  virtual void showWelcomeWindowIfNeeded() = 0;
  // Main thread only.
  virtual void showMainWindow() = 0;
};

}  // namespace tessary
