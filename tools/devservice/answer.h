#pragma once

#include <string>

namespace tessary::devservice {

// What the service sends back for one request, before any fault shapes it.
struct Answer {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
};

}  // namespace tessary::devservice
