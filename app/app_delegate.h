#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/alert_presenter.h"
#include "app/app_window_factory.h"
#include "app/browser_sign_in.h"
#include "app/desktop_services.h"
#include "app/supported_versions_source.h"
#include "app/sync_control.h"
#include "app/user_session.h"
#include "foundation/calendar_day.h"
#include "foundation/clock.h"
#include "foundation/defaults_suite.h"
#include "foundation/main_actor.h"
#include "foundation/task_runner.h"
#include "sync/pass/app_delegate_operations.h"

class QWidget;

namespace tessary::app {

// The application's delegate: the launch's restore of the signed-in user, the daily check for an
// unsupported or newer app version with its alerts, the main and welcome windows (each made once
// and kept), and the sign-in callback URLs the desktop hands to the app.
class AppDelegate final : public QObject, public AppDelegateOperations {
  Q_OBJECT

 public:
  static constexpr const char* kLastHiddenVersionNotificationKey = "LastHiddenVersionNotification";
  static constexpr const char* kWelcomeWindowVersionShownKey = "WelcomeWindowVersionShown";
  static constexpr const char* kMainWindowTitle = "Tessary";
  static constexpr const char* kWelcomeWindowTitle = "Welcome to Tessary";
  static constexpr std::chrono::seconds kRestoreMinimumValidity{300};

  // Each reference must outlive the delegate.
  struct Dependencies {
    MainActor& mainActor;
    // Runs the restore at launch and the storage refresh of a shown main window.
    TaskRunner& taskRunner;
    AlertPresenter& alerts;
    DesktopServices& desktop;
    Clock& clock;
    CalendarDayOf dayOf;
    // The app's own defaults suite.
    defaults::DefaultsSuite& standardDefaults;
    SyncControl& sync;
    std::string appVersion;
    // The maker's download page for the app.
    std::string downloadPageUrl;
    // The identity tenant's host (and port), as the configuration names it.
    std::string auth0Domain;
    SupportedVersionsSource& versions;
    // Restores the user at launch and refreshes the storage counters of a shown main window.
    UserSession& userSession;
    // Takes the sign-in callback URLs of the identity tenant.
    BrowserSignIn& browserSignIn;
    AppWindowFactory& windows;
    // Ends the application. Main thread.
    std::function<void()> terminate;
    // Deletes the stored credentials and makes nobody current, as log out does; blocks, never on
    // the main thread.
    std::function<void()> signOut;
  };

  explicit AppDelegate(Dependencies dependencies);
  ~AppDelegate() override;

  // The launch's restore, started on the task runner; returns at once. A storage refresh asked for
  // while it runs waits for its end: before it, nobody is signed in and the refresh could only fail.
  void startRestoreSession();
  // Runs on a task: the version check, then the user from the stored credentials, then syncing.
  // After the unsupported-version alert it stops: the app is ending.
  void restoreSession();

  // AppDelegateOperations. checkAppVersion runs off the main thread; the two show operations on it.
  bool checkAppVersion() override;
  void showMainWindow() override;
  void showWelcomeWindowIfNeeded() override;
  // Off the main thread: signs the user out (Dependencies::signOut).
  void signOutAfterRefusedAccess() override;

  // Off the main thread; return when the alert was answered and its action done. The unsupported
  // alert ends the app, whichever button was pressed.
  void showUnsupportedVersionAlert();
  void showNewVersionAlert(const std::string& latestVersion);

  // The URLs the desktop opened with the app. Main thread.
  void openUrls(const std::vector<std::string>& urls);

  // Null until first shown.
  QWidget* mainWindow() const { return mainWindow_.get(); }
  QWidget* welcomeWindow() const { return welcomeWindow_.get(); }

 private:
  static void present(QWidget& window);
  // Starts the storage refresh, or leaves it to the end of a running restore.
  void refreshStorage();
  // The restore is over; `userIsCurrent` says whether it made a user current. Runs the refresh that
  // waited for it, unless the restore failed (its main window asks for one itself).
  void endRestore(bool userIsCurrent);

  Dependencies d_;
  // When the last check that reached the service ran; read and written by checks only, which never
  // overlap: the launch's check ends before syncing starts and passes run one at a time.
  std::optional<Clock::WallTime> lastVersionCheck_;
  std::unique_ptr<QWidget> mainWindow_;
  std::unique_ptr<QWidget> welcomeWindow_;
  // Set by the unsupported alert: the app is ending, and every later check says so.
  std::atomic<bool> ending_ = false;

  std::mutex restoreMutex_;
  bool restoring_ = false;
  bool refreshAfterRestore_ = false;
};

}  // namespace tessary::app
