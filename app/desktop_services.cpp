#include "app/desktop_services.h"

#include <QDesktopServices>
#include <QUrl>

namespace tessary::app {

QtDesktopServices::QtDesktopServices(platform::url_opener::UrlOpener& mailOpener) : mailOpener_(mailOpener) {}

bool QtDesktopServices::openUrl(const std::string& url) {
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  return parsed.isValid() && QDesktopServices::openUrl(parsed);
}

std::string QtDesktopServices::describe(const platform::url_opener::OpenerExit& exit) {
  std::string text = "the mail opener ended with status " + std::to_string(exit.status);
  if (!exit.errorLine.empty()) text += ": " + exit.errorLine;
  return text;
}

void QtDesktopServices::openMail(const std::string& url, OpenFailed onFailure) {
  const bool started = mailOpener_.open(url, [onFailure](const platform::url_opener::OpenerExit& exit) {
    if (!exit.succeeded() && onFailure) onFailure(describe(exit));
  });
  if (!started && onFailure) onFailure("the mail opener could not be started");
}

bool QtDesktopServices::openFolder(const std::filesystem::path& folder) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

}  // namespace tessary::app
