#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/devservice/stored_file.h"

namespace tessary::devservice {

// What the service sends back for one request, before any fault shapes it.
struct Answer {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  // Further headers, such as a redirect's "Location".
  std::vector<std::pair<std::string, std::string>> headers = {};
  // A stored file whose bytes are the body, streamed from disk; `body` is then unused.
  std::shared_ptr<const StoredFile> file = {};
};

}  // namespace tessary::devservice
