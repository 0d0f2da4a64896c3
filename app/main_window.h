#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "accounts/login_process_coordinator.h"
#include "accounts/user_observer.h"
#include "app/login_sheet.h"
#include "app/session_actions.h"
#include "app/sync_control.h"
#include "sync/pass/sync_supervisor_observer.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace tessary::app {

// The main window's content: the logo, the account column and the sync column, and the box that asks to enable the
// file-manager extension when it was not installed as the window was made. Every widget is made
// once: a change of the signed-in state or of the supervisor's state switches the account column's
// page (signed out, signed in) and updates texts in place. "Log in" opens the
// sign-in sheet with a fresh coordinator. Text from the server and the disk (names, addresses,
// paths) is shown as plain text.
class MainWindow final : public QWidget {
  Q_OBJECT

 public:
  using CoordinatorFactory = std::function<std::shared_ptr<LoginProcessCoordinator>()>;

  // Each reference must outlive the window.
  struct Dependencies {
    UserObserver& user;
    SyncSupervisorObserver& sync;
    SessionActions& session;
    SyncControl& control;
    // A new coordinator for each sign-in sheet.
    CoordinatorFactory makeCoordinator;
    LoginSheet::Dependencies sheet;
    // Whether the file-manager extension is installed (for this user or system-wide); asked once,
    // when the window is made.
    std::function<bool()> isExtensionEnabled;
  };

  explicit MainWindow(Dependencies dependencies);
  ~MainWindow() override;

  // Shows the mirrors' state in both columns.
  void refresh();

  // "Log in": a fresh coordinator, and the sheet over it.
  void openLoginSheet();
  // The open sign-in sheet, if any.
  LoginSheet* loginSheet() const { return loginSheet_; }

 private:
  QWidget* buildSignedOutPage();
  QWidget* buildSignedInPage();
  void showAccountPage(QWidget* page);
  void refreshAccountColumn();
  void refreshSyncColumn();

  UserObserver& user_;
  SyncSupervisorObserver& sync_;
  SessionActions& session_;
  SyncControl& control_;
  CoordinatorFactory makeCoordinator_;
  LoginSheet::Dependencies sheetDependencies_;
  // The sign-in of the sheet; replaced by each "Log in".
  std::shared_ptr<LoginProcessCoordinator> loginContext_;
  QPointer<LoginSheet> loginSheet_;
  UserObserver::SubscriptionId userSubscription_;
  SyncSupervisorObserver::ListenerId syncListener_;

  QStackedWidget* accountPages_;
  QWidget* signedOutPage_;
  QWidget* signedInPage_;
  QLabel* greeting_;
  QLabel* email_;
  QLabel* storageUsage_;
  QLabel* storageAmounts_;
  QLabel* syncPath_;
  QLabel* syncSwitch_;
  QPushButton* pausePlay_;
  QLabel* lastSync_;
  QPushButton* syncNow_;
  // Shown while the last pass failed.
  QLabel* syncFailure_;
};

}  // namespace tessary::app
