#pragma once

#include <string>

#include "platform/url_opener/url_opener.h"

namespace tessary::platform::url_opener {

// Opens http and https addresses with xdg-open, which picks the desktop's default browser (or, made
// for mail, mailto addresses, for the default mail program). The address is the program's only
// argument; no shell is involved. A thread of its own waits for the program and reads its standard
// error, so the caller learns, without waiting, when the desktop found no browser or mail program
// (xdg-open then says why and exits with an error).
class XdgUrlOpener final : public UrlOpener {
 public:
  // Which addresses an opener takes: web pages (http, https) or mail (mailto).
  enum class Addresses { web, mail };

  // Tests give a stand-in for xdg-open.
  explicit XdgUrlOpener(std::string program = "xdg-open", Addresses addresses = Addresses::web);

  // False for any other scheme, and when the program could not be started.
  bool open(const std::string& url, ExitHandler onExit) override;

 private:
  std::string program_;
  Addresses addresses_;
};

}  // namespace tessary::platform::url_opener
