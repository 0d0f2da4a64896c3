#pragma once

#include <string>

#include "platform/url_opener/url_opener.h"

namespace tessary::platform::url_opener {

// Opens http and https addresses with xdg-open, which picks the desktop's default browser. The
// address is the program's only argument; no shell is involved. The program is reaped in the
// background, since some desktops keep it running as long as the browser.
class XdgUrlOpener final : public UrlOpener {
 public:
  // Tests give a stand-in for xdg-open.
  explicit XdgUrlOpener(std::string program = "xdg-open");

  // False for any other scheme, and when the program could not be started.
  bool open(const std::string& url) override;

 private:
  std::string program_;
};

}  // namespace tessary::platform::url_opener
