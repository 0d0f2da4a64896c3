#include "api/base_url.h"

namespace tessary::Api {

std::string makeBaseUrl(const EnvironmentBasedConfig& config) {
  return config.apiBaseUrl + "/" + config.apiVersion;
}

std::string makeUnversionedBaseUrl(const EnvironmentBasedConfig& config) { return config.apiBaseUrl; }

const std::string& baseUrl() {
  static const std::string address = makeBaseUrl(EnvironmentBasedConfig::current());
  return address;
}

const std::string& unversionedBaseUrl() {
  static const std::string address = makeUnversionedBaseUrl(EnvironmentBasedConfig::current());
  return address;
}

}  // namespace tessary::Api
