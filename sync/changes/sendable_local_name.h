#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tessary {

// A local name the server cannot take: it is not valid UTF-8, which the service can neither store
// nor list back. The text names the path with its bad bytes escaped ("\xFF"), so the log line about
// it is itself valid text.
class UnsendableLocalNameError : public std::runtime_error {
 public:
  explicit UnsendableLocalNameError(std::string_view rootRelativePath);
};

// Every change that sends a local name (a file's path, a project folder's name) calls this first,
// before it writes a row or a request: throws UnsendableLocalNameError when `rootRelativePath`, the
// item's path below the sync folder, is not valid UTF-8. The whole path is checked, so a file in a
// folder whose name is bad is refused too.
void requireSendableLocalName(std::string_view rootRelativePath);

}  // namespace tessary
