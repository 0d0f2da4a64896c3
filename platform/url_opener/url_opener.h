#pragma once

#include <string>

namespace tessary::platform::url_opener {

// Hands a web address to the desktop, which shows it in the user's default browser.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;

  // True when the address was handed over. Returns at once: whether a browser then shows the page
  // is not known here.
  virtual bool open(const std::string& url) = 0;
};

}  // namespace tessary::platform::url_opener
