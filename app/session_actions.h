#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "accounts/user.h"
#include "app/alert_presenter.h"
#include "app/desktop_services.h"
#include "app/sync_control.h"
#include "foundation/defaults_suite.h"
#include "foundation/main_actor.h"
#include "foundation/task_runner.h"
#include "store/persistent_container.h"
#include "sync/sync_status_writer.h"

namespace tessary::app {

// The account and data actions that the menu and the main window share: log out, reset, the sync
// folder, the support mail and the plans page.
class SessionActions {
 public:
  static constexpr const char* kSupportSubject = "Tessary macOS support request";

  // Each reference must outlive the actions.
  struct Dependencies {
    MainActor& mainActor;
    // Runs log out and reset, which wait for a running pass.
    TaskRunner& taskRunner;
    SyncControl& sync;
    DesktopServices& desktop;
    // Tells the user when the stored credentials could not be deleted.
    AlertPresenter& alerts;
    defaults::DefaultsSuite& standardDefaults;
    defaults::DefaultsSuite& appGroupDefaults;
    // The item statuses; forgotten before the shared suite goes, so that no held-back write brings
    // them back.
    SyncStatusWriter& statuses;
    store::PersistentContainer& store;
    // Deletes the stored credentials and waits for it: true when a record was deleted or none was
    // there; throws the store's error.
    std::function<bool()> clearCredentials;
    // Makes nobody current and publishes it.
    std::function<void()> clearCurrentUser;
    // Moves a folder to the Trash; throws when it cannot.
    std::function<void(const std::filesystem::path&)> moveToTrash;
    std::string supportAddress;
    std::string planSelectionUrl;
    // Main thread.
    std::function<void()> showMainWindow;
    std::function<void()> terminate;
  };

  explicit SessionActions(Dependencies dependencies);

  // Without a current user nothing happens. Otherwise, in a task: pause syncing and wait for a
  // running pass, delete the credentials (waiting for it, and telling the user in an alert when it
  // failed), make nobody current, and show the main window when `showMainWindowAfter`. The store
  // rows, the sync folder and the statuses stay.
  void logOut(bool showMainWindowAfter);
  // The whole log out as the task runs it; blocks. Never on the main thread.
  void performLogOut(bool showMainWindowAfter);
  // Log out's end, for a caller that stopped syncing itself: deletes the credentials (waiting for
  // it, and telling the user in an alert when it failed) and makes nobody current. Without a
  // current user nothing happens. Blocks; never on the main thread.
  void endSession();

  // The reset after its confirmation; blocks, never on the main thread: pause syncing and wait,
  // remove both defaults suites, move the sync folder to the Trash, erase the store, delete the
  // credentials (a failure is told in an alert, then the reset goes on), make nobody current, and
  // quit.
  void performReset();
  void startReset();

  // Main thread. Shows the current user's sync folder; nothing without a user.
  void openSyncFolder();
  // Main thread. Opens a mail to support; false (and a warning in the log) when no address can be
  // made of it. When no program took the mail, the opener's error is logged and an alert gives the
  // address to write to; the actions must outlive the opener's report.
  bool sendSupportEmail();
  void openPlanSelection();
  // "mailto:<address>?subject=<subject>", percent-encoded; empty when the address is not one.
  static std::string supportMailUrl(const std::string& address);

  // The alert that tells of credentials that could not be deleted.
  static constexpr const char* kCredentialsNotDeleted = "Could not delete the stored credentials";
  // The alert that gives the support address when no mail program took the mail.
  static constexpr const char* kMailNotOpened = "Could not open your mail program";

 private:
  // Deletes the credentials, waiting for it; a failure is logged and shown in an alert, and once
  // the user answered it the caller goes on.
  void clearCredentialsReportingFailure();
  // Any thread: logs why the support mail did not open and shows the address in an alert.
  void reportMailNotOpened(const std::string& error);

  Dependencies d_;
};

}  // namespace tessary::app
