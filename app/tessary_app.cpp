#include "app/tessary_app.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <chrono>
#include <optional>

#include "accounts/auth.h"
#include "accounts/current_user_access_provider.h"
#include "accounts/fallback_auth_user_agent.h"
#include "accounts/login_attempts.h"
#include "accounts/login_process_coordinator.h"
#include "accounts/trash_folders.h"
#include "accounts/user.h"
#include "accounts/user_observer.h"
#include "api/request_core.h"
#include "app/alert_presenter.h"
#include "app/app_delegate.h"
#include "app/app_settings.h"
#include "app/app_window_factory.h"
#include "app/browser_sign_in.h"
#include "app/current_sync_user.h"
#include "app/debug_report.h"
#include "app/delete_dialog.h"
#include "app/desktop_services.h"
#include "app/main_window.h"
#include "app/qt_main_actor.h"
#include "app/session_actions.h"
#include "app/private_folders.h"
#include "app/single_instance.h"
#include "app/storage_limit_actions.h"
#include "app/supported_versions_source.h"
#include "app/sync_control.h"
#include "app/top_menu.h"
#include "app/tray_tool_tip.h"
#include "app/user_session.h"
#include "app/welcome_window.h"
#include "finder-extension/extension_installation.h"
#include "foundation/app_group_defaults.h"
#include "foundation/app_version.h"
#include "foundation/build_settings.h"
#include "foundation/crash_report_sink.h"
#include "foundation/environment_based_config.h"
#include "foundation/log.h"
#include "foundation/task_runner.h"
#include "platform/analytics/ingestion_analytics.h"
#include "platform/crash_report/dsn.h"
#include "platform/crash_report/envelope_crash_reporter.h"
#include "platform/file_events/inotify_file_event_service.h"
#include "platform/http/curl_http_client.h"
#include "platform/memory/malloc_memory_releaser.h"
#include "platform/secret_store/secret_service_credentials_store.h"
#include "platform/trash/trash.h"
#include "platform/url_opener/xdg_url_opener.h"
#include "store/persistent_container.h"
#include "store/store_memory_releaser.h"
#include "sync/detection/all_disk_items.h"
#include "sync/change_services.h"
#include "sync/pass/core_data_factory.h"
#include "sync/detection/diff_detector_factory.h"
#include "sync/confirmation_status.h"
#include "sync/storage_limit_alert.h"
#include "sync/detection/sync_detection_error_classifier.h"
#include "sync/sync_status_writer.h"
#include "sync/pass/sync_supervisor.h"
#include "sync/pass/sync_supervisor_observer.h"

namespace tessary::app {

struct TessaryApp::Parts {
  explicit Parts(std::filesystem::path socket) : instanceSocket(std::move(socket)) {}

  std::filesystem::path instanceSocket;
  const EnvironmentBasedConfig& config = EnvironmentBasedConfig::current();
  QtMainActor mainActor;
  TaskRunner taskRunner{4};
  store::PersistentContainer& container = store::sharedContainer().persistentContainer();
  // Before the analytics client, which uses it until it ends.
  platform::memory::MallocMemoryReleaser mallocReleaser;
  store::StoreMemoryReleaser memoryReleaser{container, mallocReleaser};
  std::shared_ptr<platform::crash_report::EnvelopeCrashReporter> crashReporter;
  std::unique_ptr<platform::analytics::IngestionAnalytics> analytics;

  platform::secret_store::SecretServiceCredentialsStore credentialsStore{build::kBundleId};
  platform::http::CurlHttpClient http;
  platform::url_opener::XdgUrlOpener urlOpener;
  Auth auth{{config, build::kBundleId, credentialsStore, http, urlOpener, mainActor, taskRunner, Clock::system()}};
  CurrentUserAccessProvider access;
  Api::RequestCore api{config, access, http};
  SyncStatusWriter statuses{appGroupDefaults(), Clock::system()};
  CurrentSyncUser users;
  const TrashFolders trash = TrashFolders::fromEnvironment();

  ServiceSupportedVersions versions{api};
  StoredUserSession userSession{auth, container, mainActor, api};
  WebBrowserSignIn browserSignIn{auth.webAuth()};

  QtAlertPresenter alerts{mainActor};
  platform::url_opener::XdgUrlOpener mailOpener{"xdg-open", platform::url_opener::XdgUrlOpener::Addresses::mail};
  QtDesktopServices desktop{mailOpener};
  SharedSupervisorControl sync;
  std::unique_ptr<SessionActions> session;
  std::unique_ptr<StorageLimitActions> storageLimitActions;
  std::unique_ptr<StorageLimitAlert> storageLimitAlert;
  std::unique_ptr<ChangeServices> changes;
  std::unique_ptr<DiffDetectorFactory> detectors;
  CoreDataFactory storeObjects{container};
  std::unique_ptr<platform::file_events::InotifyFileEventService> fileEvents;
  SyncDetectionErrorClassifier detectionErrors;
  std::unique_ptr<DeleteDialogs> deleteDialogs;

  // The main window over the app's mirrors and actions, and the welcome window.
  class Windows final : public AppWindowFactory {
   public:
    explicit Windows(Parts& parts) : p_(parts) {}
    std::unique_ptr<QWidget> makeMainWindow() override;
    std::unique_ptr<QWidget> makeWelcomeWindow() override;

   private:
    Parts& p_;
  };
  Windows windows{*this};

  std::unique_ptr<AppDelegate> delegate;
  std::unique_ptr<DebugReport> debugReport;
  std::unique_ptr<TopMenu> topMenu;
  std::unique_ptr<TrayToolTip> trayToolTip;
  std::unique_ptr<InstanceServer> instanceServer;
};

std::unique_ptr<QWidget> TessaryApp::Parts::Windows::makeMainWindow() {
  auto& p = p_;
  return std::make_unique<MainWindow>(MainWindow::Dependencies{
      .user = UserObserver::shared(),
      .sync = SyncSupervisorObserver::shared(),
      .session = *p.session,
      .control = p.sync,
      .makeCoordinator =
          [&p] {
            return std::make_shared<LoginProcessCoordinator>(LoginProcessCoordinator::Dependencies{
                .auth = p.auth,
                .api = p.api,
                .container = p.container,
                .analytics = *p.analytics,
                .mainActor = p.mainActor,
                .appGroup = appGroupDefaults(),
                .userObserver = UserObserver::shared(),
                .trash = p.trash,
                .attempts = LoginAttempts::shared(),
            });
          },
      .sheet =
          {
              .mainActor = p.mainActor,
              .taskRunner = p.taskRunner,
              .sync = p.sync,
              .attempts = LoginAttempts::shared(),
              .cancelBrowserSignIn = [&p] { p.auth.webAuth().cancel(); },
              .showMainWindow = [&p] { p.delegate->showMainWindow(); },
              .openSyncFolder = [&p] { p.session->openSyncFolder(); },
              .alerts = p.alerts,
          },
      .isExtensionEnabled =
          [] {
            return finder::extensionInstallation(finder::ExtensionPlaces::fromEnvironment()) !=
                   finder::ExtensionInstallation::notInstalled;
          },
  });
}

std::unique_ptr<QWidget> TessaryApp::Parts::Windows::makeWelcomeWindow() {
  return std::make_unique<WelcomeWindow>(
      WelcomeWindow::Links{settings::kWebAppUrl, settings::kGettingStartedUrl, settings::kAppArticleUrl});
}

namespace {

void showAbout() {
  QMessageBox about;
  about.setWindowTitle("About Tessary");
  about.setTextFormat(Qt::PlainText);
  about.setText(QString("Tessary\nVersion %1").arg(QString::fromStdString(appVersion())));
  about.setIconPixmap(QIcon(":/icons/tessary.svg").pixmap(64, 64));
  about.exec();
}

std::optional<std::string> currentUserId() {
  if (const auto user = User::current()) return user->id();
  return std::nullopt;
}

}  // namespace

std::vector<std::string> callbackUrlsIn(const std::vector<std::string>& arguments, const std::string& bundleId) {
  std::vector<std::string> urls;
  for (const auto& argument : arguments) {
    if (argument.starts_with(bundleId + ":")) urls.push_back(argument);
  }
  return urls;
}

TessaryApp::TessaryApp(std::filesystem::path instanceSocket)
    : parts_(std::make_unique<Parts>(std::move(instanceSocket))) {}

TessaryApp::~TessaryApp() = default;

bool TessaryApp::launch(const std::vector<std::string>& urls) {
  auto& p = *parts_;
  p.instanceServer = std::make_unique<InstanceServer>(p.instanceSocket, [&p](const std::string& line) {
    if (line == instance_messages::kShow) {
      p.delegate->showMainWindow();
    } else if (line.starts_with(instance_messages::kOpenPrefix)) {
      p.delegate->openUrls({line.substr(std::string(instance_messages::kOpenPrefix).size())});
    }
  });
  if (!p.instanceServer->listen()) return false;

  // The crash-report client; the log's sink sends to it from now on.
  if (const auto dsn = platform::crash_report::Dsn::parse(build::kCrashReportDsn)) {
    platform::crash_report::EnvelopeCrashReporterOptions options;
    options.dsn = *dsn;
    options.environment = p.config.sentryEnvName;
    options.release = appVersion();
    p.crashReporter = std::make_shared<platform::crash_report::EnvelopeCrashReporter>(std::move(options));
    CrashReportSink::shared().setReporter(p.crashReporter);
    CrashReportSink::shared().setUserIdProvider(currentUserId);
  } else {
    throw std::logic_error("the compiled-in crash-report DSN does not parse");
  }
  p.analytics = std::make_unique<platform::analytics::IngestionAnalytics>(
      platform::analytics::IngestionAnalyticsOptions{.token = p.config.mixpanelToken,
                                                     .serverUrl = build::kAnalyticsIngestionUrl,
                                                     .flushIntervalSeconds = 60,
                                                     .memoryReleaser = &p.memoryReleaser});
  p.analytics->track("Launched application", {});

  const auto showMainWindow = [&p] { p.delegate->showMainWindow(); };
  const auto terminate = [] { QCoreApplication::quit(); };
  p.session = std::make_unique<SessionActions>(SessionActions::Dependencies{
      .mainActor = p.mainActor,
      .taskRunner = p.taskRunner,
      .sync = p.sync,
      .desktop = p.desktop,
      .alerts = p.alerts,
      .standardDefaults = standardDefaults(),
      .appGroupDefaults = appGroupDefaults(),
      .statuses = p.statuses,
      .store = p.container,
      .clearCredentials = [&p] { return p.auth.clearCredentials().get(); },
      .clearCurrentUser =
          [&p] {
            User::setCurrent(nullptr);
            User::publishCurrent(p.mainActor);
          },
      .moveToTrash = [](const std::filesystem::path& folder) { platform::trash::moveToTrash(folder); },
      .supportAddress = settings::kSupportEmail,
      .planSelectionUrl = p.config.planSelectionUrl.text(),
      .showMainWindow = showMainWindow,
      .terminate = terminate,
  });
  p.storageLimitActions = std::make_unique<StorageLimitActions>(p.mainActor, *p.session, p.sync, [] {
    if (auto* menu = TopMenu::shared()) menu->showMainWindow();
  });
  p.storageLimitAlert = std::make_unique<StorageLimitAlert>(Clock::system(), p.alerts, *p.storageLimitActions);
  p.deleteDialogs = std::make_unique<DeleteDialogs>(p.mainActor);
  auto& confirmations = ConfirmationStatus::configureShared({Clock::system(), p.mainActor, *p.deleteDialogs, p.sync});
  p.changes = std::make_unique<ChangeServices>(
      ChangeServices{p.users, p.api, p.statuses, *p.analytics, *p.storageLimitAlert, confirmations, Clock::system()});
  p.detectors = std::make_unique<DiffDetectorFactory>(p.users, p.api, Clock::system(), p.container, *p.changes);
  p.fileEvents = std::make_unique<platform::file_events::InotifyFileEventService>(p.mainActor);

  p.delegate = std::make_unique<AppDelegate>(AppDelegate::Dependencies{
      .mainActor = p.mainActor,
      .taskRunner = p.taskRunner,
      .alerts = p.alerts,
      .desktop = p.desktop,
      .clock = Clock::system(),
      .dayOf = localCalendarDay,
      .standardDefaults = standardDefaults(),
      .sync = p.sync,
      .appVersion = appVersion(),
      .downloadPageUrl = settings::kDownloadPageUrl,
      .auth0Domain = p.config.auth0Domain,
      .versions = p.versions,
      .userSession = p.userSession,
      .browserSignIn = p.browserSignIn,
      .windows = p.windows,
      .terminate = terminate,
      .signOut = [&p] { p.session->endSession(); },
  });
  SyncSupervisor::configureShared(SyncSupervisorDependencies{
      .clock = Clock::system(),
      .mainActor = p.mainActor,
      .taskRunner = p.taskRunner,
      .observer = SyncSupervisorObserver::shared(),
      .fileEvents = *p.fileEvents,
      .currentUser = p.users,
      .storeObjects = p.storeObjects,
      .detectors = *p.detectors,
      .detectionErrors = p.detectionErrors,
      .appDelegate = *p.delegate,
      .confirmations = confirmations,
      .statuses = p.statuses,
      .memoryReleaser = p.memoryReleaser,
  });

  p.debugReport = std::make_unique<DebugReport>(DebugReport::Dependencies{
      .temporaryDirectory = runtimeOrTemporaryFolder(),
      .appGroupContainer = appGroupContainer(DefaultsRoots::fromEnvironment()),
      .syncFolderItems =
          [&p] {
            std::vector<std::string> paths;
            for (const auto& item : AllDiskItems::enumerate(p.users).allItems()) paths.push_back(item.url().string());
            return paths;
          },
      .standardDefaults = standardDefaults(),
      .appGroupDefaults = appGroupDefaults(),
      .journalCommand = DebugReport::defaultJournalCommand(),
      .crashReporter = *p.crashReporter,
      .currentUserId = currentUserId,
      .alerts = p.alerts,
  });
  p.topMenu = std::make_unique<TopMenu>(TopMenu::Dependencies{
      .mainActor = p.mainActor,
      .alerts = p.alerts,
      .session = *p.session,
      .user = UserObserver::shared(),
      .icon = QIcon(":/icons/tessary-tray.svg"),
      .showMainWindow = showMainWindow,
      .signIn =
          [&p] {
            p.delegate->showMainWindow();
            auto* window = qobject_cast<MainWindow*>(p.delegate->mainWindow());
            if (window && !window->loginSheet()) window->openLoginSheet();
          },
      .sendDebugReport = [&p] { p.debugReport->send(); },
      .showAbout = showAbout,
      .quit = terminate,
  });
  p.trayToolTip = std::make_unique<TrayToolTip>(p.topMenu->statusItem(), SyncSupervisorObserver::shared());

  p.delegate->startRestoreSession();
  // Without a tray the app would be invisible: its window is the way in.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) p.delegate->showMainWindow();
  if (!urls.empty()) p.delegate->openUrls(urls);
  return true;
}

void TessaryApp::flushServices() {
  constexpr std::chrono::seconds kFlushBound{2};
  if (parts_->analytics) parts_->analytics->flushAndWait(kFlushBound);
  if (parts_->crashReporter) parts_->crashReporter->flush(kFlushBound);
}

}  // namespace tessary::app
