#pragma once

#include <QIcon>
#include <QObject>
#include <functional>
#include <vector>

#include "accounts/user_observer.h"
#include "app/alert_presenter.h"
#include "app/session_actions.h"
#include "foundation/main_actor.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tessary::app {

// The app's presence in the tray: its icon and a menu with About, the sync folder, the settings
// (main) window, the support mail, log out (log in while nobody is signed in) and quit, and two
// items shown only while Alt is held as the menu opens: the reset of all data and the debug
// report. Made once at launch; lives as long as the process.
class TopMenu final : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kResetMessage = "Reset application data and settings?";
  static constexpr const char* kResetInformative =
      "Warning! This will remove your settings and caches, and move your sync folder to the trash.\n\n"
      "This cannot be undone.\n\n"
      "This may also take some time (if a sync is currently in progress), please wait for application to "
      "quit before re-opening.";

  // Each reference must outlive the menu.
  struct Dependencies {
    MainActor& mainActor;
    AlertPresenter& alerts;
    SessionActions& session;
    // Whether somebody is signed in, as the views show it.
    UserObserver& user;
    QIcon icon;
    // Main thread.
    std::function<void()> showMainWindow;
    // Shows the main window with its sign-in sheet open.
    std::function<void()> signIn;
    std::function<void()> sendDebugReport;
    std::function<void()> showAbout;
    std::function<void()> quit;
  };

  explicit TopMenu(Dependencies dependencies);
  ~TopMenu() override;

  // The one menu of the process, once made.
  static TopMenu* shared();

  QMenu& menu() { return *menu_; }
  QSystemTrayIcon& statusItem() { return *statusItem_; }

  // The menu is about to open: the secret items show only while Alt is among `modifiers`.
  void updateSecretItems(Qt::KeyboardModifiers modifiers);

  void showAboutWindow();
  // Shows the main window from a task on the main thread; returns at once.
  void showMainWindow();
  void openSyncFolder();
  void sendSupportEmail();
  // The reset's confirming alert; on "Reset Data" the reset starts in a task.
  void resetAndClearData();
  void sendDebugBundle();
  // Logs out and shows the main window afterwards.
  void logOut();
  // The account entry: logs out while somebody is signed in, else opens the sign-in.
  void logOutOrIn();

 private:
  // The account entry says what it does now.
  void refreshAccountItem();

  QAction* addItem(const char* title, void (TopMenu::*action)(), const QKeySequence& shortcut, bool secret);

  Dependencies d_;
  QMenu* menu_;
  QSystemTrayIcon* statusItem_;
  std::vector<QAction*> secretItems_;
  QAction* accountItem_ = nullptr;
  UserObserver::SubscriptionId userSubscription_;
};

}  // namespace tessary::app
