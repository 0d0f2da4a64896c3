#pragma once

#include <QWidget>

#include "accounts/user_observer.h"
#include "app/session_actions.h"
#include "app/sync_control.h"
#include "sync/sync_supervisor_observer.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tessary::app {

// The main window's content: the logo, the account column and the sync column, each redrawn when
// the signed-in state or the supervisor's state changes. Text from the server and the disk (names,
// addresses, paths) is shown as plain text.
class MainWindow final : public QWidget {
  Q_OBJECT

 public:
  // Each must outlive the window.
  MainWindow(UserObserver& user, SyncSupervisorObserver& sync, SessionActions& session, SyncControl& control);
  ~MainWindow() override;

  // Redraws both columns from the mirrors.
  void refresh();

 private:
  void buildAccountColumn();
  void buildSyncColumn();

  UserObserver& user_;
  SyncSupervisorObserver& sync_;
  SessionActions& session_;
  SyncControl& control_;
  UserObserver::SubscriptionId userSubscription_;
  SyncSupervisorObserver::ListenerId syncListener_;

  QWidget* accountColumn_;
  QVBoxLayout* accountLayout_;
  QLabel* syncPath_;
  QLabel* syncSwitch_;
  QPushButton* pausePlay_;
  QLabel* lastSync_;
  QPushButton* syncNow_;
};

}  // namespace tessary::app
