#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tessary::devservice {

// What the service sends back for one request, before any fault shapes it.
struct Answer {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  // Further headers, such as a redirect's "Location".
  std::vector<std::pair<std::string, std::string>> headers = {};
};

}  // namespace tessary::devservice
