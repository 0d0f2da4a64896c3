#pragma once

#include <string>

#include "foundation/environment_based_config.h"

namespace tessary::e2e {

// Where the test build's app finds its service: the devservice program listens there.
inline const std::string kServiceAddress = [] {
  const std::string origin = EnvironmentBasedConfig::current().apiBaseUrl;
  return origin.substr(origin.find("://") + 3);
}();

// The user the scenarios sign in as, and a bearer token the harness reads the service with.
inline constexpr const char* kUserId = "e2e-user";
inline constexpr const char* kReaderToken = "e2e-reader-token";

}  // namespace tessary::e2e
