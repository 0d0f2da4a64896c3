#pragma once

namespace tessary {

// The application delegate's operations that a sync pass uses.
class AppDelegateOperations {
 public:
  virtual ~AppDelegateOperations() = default;

  // Called off the main thread; returns when the version check and any alert it shows are done.
  // False when the app is ending because this version is no longer supported: the caller stops.
  virtual bool checkAppVersion() = 0;
  // Main thread only.
  virtual void showWelcomeWindowIfNeeded() = 0;
  // Main thread only.
  virtual void showMainWindow() = 0;
  // Called off the main thread once a pass paused syncing because only a new sign-in brings the
  // user's access back: deletes the stored credentials and makes nobody current, so that every view
  // shows the user signed out. Returns when that is done. The sync folder and the store stay.
  virtual void signOutAfterRefusedAccess() = 0;
};

}  // namespace tessary
