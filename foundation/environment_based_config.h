#pragma once

#include <string>

#include "foundation/url.h"

namespace tessary {

// Everything a deployment varies, compiled in. Code that talks to a service takes the
// configuration by reference, so a test hands in its own pointing at its own service.
struct EnvironmentBasedConfig {
  // The REST API's origin, "https://" and the host, without path or trailing slash.
  std::string apiBaseUrl;
  std::string apiVersion;
  std::string auth0ClientId;
  // The identity tenant's host, without scheme or path.
  std::string auth0Domain;
  // The access token's claim that carries the service's user id.
  std::string auth0UserIdClaim;
  std::string sentryEnvName;
  std::string mixpanelToken;
  // The web app's billing page.
  Url planSelectionUrl;

  // The compiled-in configuration, made on first use. A billing text that does not parse as a URL
  // ends the process: every build is configured with one that does.
  static const EnvironmentBasedConfig& current();
};

}  // namespace tessary
