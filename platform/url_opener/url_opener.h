#pragma once

#include <functional>
#include <string>

namespace tessary::platform::url_opener {

// How the program that was handed an address ended.
struct OpenerExit {
  // The exit status, or 128 plus the signal's number when a signal ended it.
  int status = 0;
  // The last line it wrote to standard error, with the address's query and fragment left out (a
  // sign-in page's address carries secrets there).
  std::string errorLine;

  bool succeeded() const { return status == 0; }
};

// Hands a web address to the desktop, which shows it in the user's default browser.
class UrlOpener {
 public:
  // Called once, on a thread of the opener's, when the program that was handed the address ended.
  using ExitHandler = std::function<void(const OpenerExit&)>;

  virtual ~UrlOpener() = default;

  // True when the address was handed over. Returns at once; whether the desktop could show the
  // page comes later, through `onExit`, never called when this answers false.
  virtual bool open(const std::string& url, ExitHandler onExit) = 0;
};

}  // namespace tessary::platform::url_opener
