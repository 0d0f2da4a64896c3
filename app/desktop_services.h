#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/url_opener/url_opener.h"

namespace tessary::app {

// What the app asks of the desktop: open a web page or a mail in the user's programs, show a
// folder in the file manager.
class DesktopServices {
 public:
  // Why no program took an address, in the opener's words.
  using OpenFailed = std::function<void(const std::string& error)>;

  virtual ~DesktopServices() = default;

  // False when no program took the address.
  virtual bool openUrl(const std::string& url) = 0;
  // Opens a mailto address in the user's mail program. When none took it, `onFailure` is called
  // once with the opener's error: at once, or later on a thread of the opener's.
  virtual void openMail(const std::string& url, OpenFailed onFailure) = 0;
  virtual bool openFolder(const std::filesystem::path& folder) = 0;
};

// Through QDesktopServices (xdg-open and the desktop portal); mail through an opener that reports
// how it ended, since QDesktopServices answers true once xdg-open started, whether or not a mail
// program was found.
class QtDesktopServices final : public DesktopServices {
 public:
  // `mailOpener` must outlive the services.
  explicit QtDesktopServices(platform::url_opener::UrlOpener& mailOpener);

  bool openUrl(const std::string& url) override;
  void openMail(const std::string& url, OpenFailed onFailure) override;
  bool openFolder(const std::filesystem::path& folder) override;

  // The opener's error for the user and the log: how it ended and its last error line.
  static std::string describe(const platform::url_opener::OpenerExit& exit);

 private:
  platform::url_opener::UrlOpener& mailOpener_;
};

}  // namespace tessary::app
