#pragma once

#include <string>

#include "foundation/environment_based_config.h"

namespace tessary::Api {

// The configuration's API origin, "/" and its API version, joined as text: a base that already
// ends in "/" gives two slashes.
std::string makeBaseUrl(const EnvironmentBasedConfig& config);
// The configuration's API origin alone.
std::string makeUnversionedBaseUrl(const EnvironmentBasedConfig& config);

// The two addresses of the compiled-in configuration, made on first use.
const std::string& baseUrl();
const std::string& unversionedBaseUrl();

}  // namespace tessary::Api
