#include "app/session_actions.h"

#include <QUrl>
#include <utility>

#include "foundation/error_description.h"
#include "foundation/log.h"
#include "store/core_data.h"

namespace tessary::app {

SessionActions::SessionActions(Dependencies dependencies) : d_(std::move(dependencies)) {}

void SessionActions::logOut(bool showMainWindowAfter) {
  if (!User::current()) return;
  d_.taskRunner.post([this, showMainWindowAfter] { performLogOut(showMainWindowAfter); });
}

void SessionActions::clearCredentialsReportingFailure() {
  try {
    d_.clearCredentials();
  } catch (const std::exception& failure) {
    // The record may outlive the log out or reset: the user is told, so that it can be removed by
    // hand (the keyring's own tool), and the crash report hears of it through the log.
    Log::authentication().error(kCredentialsNotDeleted, descriptionForLog(failure));
    d_.alerts.runModalFromTask({kCredentialsNotDeleted,
                                std::string("Your sign-in may still be kept in the keyring: ") + failure.what(),
                                {"OK"}});
  }
}

void SessionActions::performLogOut(bool showMainWindowAfter) {
  d_.sync.pause(true);
  clearCredentialsReportingFailure();
  d_.clearCurrentUser();
  if (showMainWindowAfter) d_.mainActor.invoke([this] { d_.showMainWindow(); });
}

void SessionActions::endSession() {
  if (!User::current()) return;
  clearCredentialsReportingFailure();
  d_.clearCurrentUser();
}

void SessionActions::startReset() {
  d_.taskRunner.post([this] { performReset(); });
}

void SessionActions::performReset() {
  d_.sync.pause(true);
  // A suite that cannot be removed is reported; the reset goes on and still quits.
  const auto removeSuite = [](defaults::DefaultsSuite& suite) {
    try {
      suite.removeAll();
    } catch (const std::exception& failure) {
      Log::application().error("Could not remove the defaults", descriptionForLog(failure));
    }
  };
  removeSuite(d_.standardDefaults);
  d_.statuses.reset();
  removeSuite(d_.appGroupDefaults);
  const auto user = User::current();
  if (user) {
    try {
      d_.moveToTrash(user->syncDirectory());
    } catch (...) {
      // The folder stays where it is; the reset goes on.
    }
  }
  store::CoreData::eraseAll(d_.store);
  clearCredentialsReportingFailure();
  if (user) d_.clearCurrentUser();
  d_.mainActor.post([terminate = d_.terminate] { terminate(); });
}

void SessionActions::openSyncFolder() {
  if (const auto user = User::current()) d_.desktop.openFolder(user->syncDirectory());
}

std::string SessionActions::supportMailUrl(const std::string& address) {
  if (address.empty()) return {};
  // Encoded as a URL query allows: the address keeps "@", the subject's spaces become "%20".
  const QByteArray text = "mailto:" + QUrl::toPercentEncoding(QString::fromStdString(address), "@+") +
                          "?subject=" + QUrl::toPercentEncoding(kSupportSubject);
  const QUrl url(QString::fromLatin1(text), QUrl::StrictMode);
  if (!url.isValid()) return {};
  return url.toString(QUrl::FullyEncoded).toStdString();
}

bool SessionActions::sendSupportEmail() {
  const auto url = supportMailUrl(d_.supportAddress);
  if (url.empty()) {
    Log::application().warning("Could not create mailto url");
    return false;
  }
  d_.desktop.openMail(url, [this](const std::string& error) { reportMailNotOpened(error); });
  return true;
}

void SessionActions::reportMailNotOpened(const std::string& error) {
  Log::application().warning("Could not open mailto url", error);
  // The opener may report from a thread of its own; the alert belongs to the main thread, where it
  // waits for no task.
  d_.mainActor.post([this] {
    d_.alerts.runModal({kMailNotOpened, "Please write to " + d_.supportAddress, {"OK"}});
  });
}

void SessionActions::openPlanSelection() { d_.desktop.openUrl(d_.planSelectionUrl); }

}  // namespace tessary::app
