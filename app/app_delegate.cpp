#include "app/app_delegate.h"

#include <QAction>
#include <QKeySequence>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <QWidget>
#include <utility>

#include "app/numeric_text_order.h"
#include "foundation/log.h"
#include "foundation/unicode_text.h"

namespace tessary::app {
namespace {

constexpr const char* kUnsupportedMessage = "This version of Tessary for Mac is no longer supported";
constexpr const char* kUnsupportedInformative = "Please update to a newer version";
constexpr const char* kNewVersionMessage = "There is a newer version of Tessary for Mac available";
constexpr const char* kGetNewerVersion = "Get newer version";

// host[:port] of a URL, as the configuration writes the identity tenant.
std::optional<std::string> authorityOf(const std::string& url) {
  const QUrl parsed(QString::fromStdString(url));
  if (!parsed.isValid() || parsed.host().isEmpty()) return std::nullopt;
  std::string authority = parsed.host().toStdString();
  if (parsed.port() != -1) authority += ":" + std::to_string(parsed.port());
  return authority;
}

}  // namespace

AppDelegate::AppDelegate(Dependencies dependencies) : d_(std::move(dependencies)) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::startRestoreSession() {
  {
    std::lock_guard lock(restoreMutex_);
    restoring_ = true;
  }
  d_.taskRunner.post([this] { restoreSession(); });
}

void AppDelegate::restoreSession() {
  if (!checkAppVersion()) {
    // Nobody is restored and nothing synced; the main window has nothing to wait for.
    endRestore(false);
    return;
  }
  std::shared_ptr<User> user;
  try {
    user = d_.userSession.restoreUser(kRestoreMinimumValidity);
  } catch (...) {
    // No stored credentials, no renewal, no user-info row or no folder: the main window offers
    // sign-in.
    endRestore(false);
    d_.mainActor.invoke([this] { showMainWindow(); });
    return;
  }
  // On this task, not the main thread: publishing the user rewrites the app-group file, which holds
  // every item's status. The views still learn of the user on the main thread.
  d_.userSession.makeCurrent(user);
  endRestore(true);
  d_.sync.start();
}

void AppDelegate::endRestore(bool userIsCurrent) {
  bool runWaitingRefresh = false;
  {
    std::lock_guard lock(restoreMutex_);
    restoring_ = false;
    runWaitingRefresh = std::exchange(refreshAfterRestore_, false) && userIsCurrent;
  }
  if (runWaitingRefresh) d_.taskRunner.post([&session = d_.userSession] { session.refreshStorage(); });
}

void AppDelegate::refreshStorage() {
  {
    std::lock_guard lock(restoreMutex_);
    if (restoring_) {
      refreshAfterRestore_ = true;
      return;
    }
  }
  d_.taskRunner.post([&session = d_.userSession] { session.refreshStorage(); });
}

bool AppDelegate::checkAppVersion() {
  if (ending_) return false;
  const auto now = d_.clock.now();
  if (lastVersionCheck_ && d_.dayOf(*lastVersionCheck_) == d_.dayOf(now)) return true;
  Api::NativeSupport::Models::Support support;
  try {
    support = d_.versions.supportedVersions();
  } catch (...) {
    // Asked again by the next check.
    return true;
  }
  lastVersionCheck_ = now;
  const auto& version = support.version;
  if (compareNumericText(version.oldestSupported, d_.appVersion) > 0) {
    showUnsupportedVersionAlert();
    return false;
  }
  if (version.latestReleased && compareNumericText(*version.latestReleased, d_.appVersion) > 0) {
    const auto hidden = d_.standardDefaults.string(kLastHiddenVersionNotificationKey);
    if (!hidden || !canonicallyEqual(*hidden, *version.latestReleased)) {
      showNewVersionAlert(*version.latestReleased);
    }
  }
  return true;
}

void AppDelegate::showUnsupportedVersionAlert() {
  // Whichever button is pressed, the app ends: no check from now on lets work go on.
  ending_ = true;
  const int response = d_.alerts.runModalFromTask({kUnsupportedMessage, kUnsupportedInformative,
                                                   {kGetNewerVersion, "Quit"}});
  d_.mainActor.invoke([&] {
    if (response == ModalAlertRunner::kFirstButtonResponse) d_.desktop.openUrl(d_.downloadPageUrl);
    d_.terminate();
  });
}

void AppDelegate::showNewVersionAlert(const std::string& latestVersion) {
  const int response = d_.alerts.runModalFromTask(
      {kNewVersionMessage, "You have version " + d_.appVersion + ", the latest is " + latestVersion,
       {kGetNewerVersion, "Skip this version", "Remind me later"}});
  if (response == ModalAlertRunner::kFirstButtonResponse) {
    d_.mainActor.invoke([&] { d_.desktop.openUrl(d_.downloadPageUrl); });
  } else if (response == ModalAlertRunner::kSecondButtonResponse) {
    try {
      d_.standardDefaults.set(kLastHiddenVersionNotificationKey, {latestVersion});
    } catch (const std::exception& failure) {
      Log::application().error("Could not store the skipped version", std::string(failure.what()));
    }
  }
}

namespace {

// Raises each shown window that `window` owns (a sheet, and a dialog over the sheet) above it, in
// turn; the one left in front.
QWidget* raiseOwnedWindows(QWidget& window) {
  QWidget* front = &window;
  for (auto* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!child->isWindow() || !child->isVisible()) continue;
    child->raise();
    front = raiseOwnedWindows(*child);
  }
  return front;
}

}  // namespace

void AppDelegate::present(QWidget& window) {
  window.show();
  window.raise();
  // A window's open sheet stays in front of it and keeps the keyboard: with no window manager to
  // keep it there, the sheet would be hidden under a window that takes no clicks while it is open.
  raiseOwnedWindows(window)->activateWindow();
}

void AppDelegate::showMainWindow() {
  if (!mainWindow_) {
    mainWindow_ = d_.windows.makeMainWindow();
    mainWindow_->setWindowTitle(kMainWindowTitle);
    // Where no tray exists this window is the only way in, so it quits as the tray menu's Quit.
    auto* quit = new QAction("Quit", mainWindow_.get());
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, [terminate = d_.terminate] { terminate(); });
    mainWindow_->addAction(quit);
    if (const auto* screen = QGuiApplication::primaryScreen()) {
      mainWindow_->adjustSize();
      mainWindow_->move(screen->availableGeometry().center() - mainWindow_->rect().center());
    }
  }
  present(*mainWindow_);
  refreshStorage();
}

void AppDelegate::signOutAfterRefusedAccess() {
  Log::application().notice("The service refused the access for good; signing out so that the user can sign in again");
  d_.signOut();
}

void AppDelegate::showWelcomeWindowIfNeeded() {
  if (d_.standardDefaults.string(kWelcomeWindowVersionShownKey) == d_.appVersion) return;
  try {
    d_.standardDefaults.set(kWelcomeWindowVersionShownKey, {d_.appVersion});
  } catch (const std::exception& failure) {
    Log::application().error("Could not store the welcome window's version", std::string(failure.what()));
  }
  if (!welcomeWindow_) {
    welcomeWindow_ = d_.windows.makeWelcomeWindow();
    welcomeWindow_->setWindowTitle(kWelcomeWindowTitle);
    if (const auto* screen = QGuiApplication::primaryScreen()) {
      welcomeWindow_->adjustSize();
      welcomeWindow_->move(screen->availableGeometry().center() - welcomeWindow_->rect().center());
    }
  }
  present(*welcomeWindow_);
}

void AppDelegate::openUrls(const std::vector<std::string>& urls) {
  for (const auto& url : urls) {
    if (authorityOf(url) == d_.auth0Domain) {
      if (d_.browserSignIn.isWaiting()) d_.browserSignIn.resume(url);
      continue;
    }
    Log::application().warning("Tried to open an unrecognized custom-scheme url", LogContext::url(url));
  }
}

}  // namespace tessary::app
