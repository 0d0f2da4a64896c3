#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "accounts/login_attempts.h"
#include "accounts/login_process_coordinator.h"
#include "app/alert_presenter.h"
#include "app/sync_control.h"
#include "foundation/main_actor.h"
#include "foundation/task_runner.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tessary::app {

// The sign-in sheet over the main window: one step view per stage of its coordinator (the browser
// step, then the folder step), the message of a failed Done, and Cancel and Done. Done finishes
// the sign-in in a task, starts syncing, closes the sheet and shows the new sync folder.
class LoginSheet final : public QDialog {
  Q_OBJECT

 public:
  static constexpr const char* kFinalizeFailed = "Error logging in, please try again";
  // The alert after a sign-in whose credentials the keyring did not keep.
  static constexpr const char* kSignInNotSaved = "Your sign-in could not be saved";

  // Each reference must outlive every sheet and the tasks a sheet starts.
  struct Dependencies {
    MainActor& mainActor;
    TaskRunner& taskRunner;
    SyncControl& sync;
    // Where Cancel is counted.
    LoginAttempts& attempts;
    // Ends the pending browser sign-in with a cancel.
    std::function<void()> cancelBrowserSignIn;
    // Main thread.
    std::function<void()> showMainWindow;
    // Shows the current user's sync folder (nothing without one). Main thread.
    std::function<void()> openSyncFolder;
    // Tells the user of a sign-in the keyring did not keep.
    AlertPresenter& alerts;
  };

  LoginSheet(std::shared_ptr<LoginProcessCoordinator> coordinator, Dependencies dependencies, QWidget* parent);
  ~LoginSheet() override;

  // "Done": in a task, finishes the sign-in; then starts syncing, closes the sheet (if still open)
  // and shows the sync folder, and then, when the keyring did not keep the sign-in, an alert that
  // says so and why. Done is disabled while the task runs. A failure is logged and shown
  // under the step, with the cause when the folder could not be made (the sign-in then asks for a
  // folder again); the sheet stays.
  void finishLogin();
  // "Cancel": closes the sheet, ends a pending browser sign-in and counts one cancel. A running
  // Done goes on.
  void cancelLogin();
  // Escape and the window's close button cancel, as "Cancel" does.
  void reject() override;

 private:
  void showStage(LoginProcessCoordinator::Stage stage);
  void showError(const QString& text, const QString& cause);
  void updateDone();

  std::shared_ptr<LoginProcessCoordinator> coordinator_;
  Dependencies d_;
  LoginProcessCoordinator::SubscriptionId subscription_;
  QVBoxLayout* stepHolder_;
  QWidget* step_ = nullptr;
  bool stepShown_ = false;
  LoginProcessCoordinator::Stage shownStage_ = LoginProcessCoordinator::Stage::notStarted;
  QLabel* error_;
  QLabel* errorCause_;
  QPushButton* done_;
  // A Done task runs.
  bool finishing_ = false;
};

}  // namespace tessary::app
