#include "app/desktop_services.h"

#include <QDesktopServices>
#include <QUrl>

namespace tessary::app {

bool QtDesktopServices::openUrl(const std::string& url) {
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  return parsed.isValid() && QDesktopServices::openUrl(parsed);
}

bool QtDesktopServices::openFolder(const std::filesystem::path& folder) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

}  // namespace tessary::app
