#pragma once

#include <string>

#include "foundation/environment_based_config.h"

namespace tessary::test {

// The compiled-in configuration with the API at `apiBaseUrl`.
inline EnvironmentBasedConfig configWithApiAt(std::string apiBaseUrl) {
  EnvironmentBasedConfig config = EnvironmentBasedConfig::current();
  config.apiBaseUrl = std::move(apiBaseUrl);
  return config;
}

}  // namespace tessary::test
