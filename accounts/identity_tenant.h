#pragma once

#include <string>

#include "foundation/environment_based_config.h"

namespace tessary::identity {

// The app's client at the identity provider's tenant: where the tenant answers, and the address it
// sends a finished browser sign-in back to.
class IdentityTenant {
 public:
  // `domain` is the tenant's host, with a port for a local stand-in.
  IdentityTenant(std::string clientId, std::string domain, std::string bundleId);
  static IdentityTenant fromConfig(const EnvironmentBasedConfig& config, std::string bundleId);

  const std::string& clientId() const { return clientId_; }
  const std::string& domain() const { return domain_; }

  // "https://<domain>"; plain http only for a loopback host, where a local stand-in answers.
  std::string origin() const;
  std::string authorizeUrl() const { return origin() + "/authorize"; }
  std::string tokenUrl() const { return origin() + "/oauth/token"; }
  // "<bundle id>://<domain>/macos/<bundle id>/callback": the app's own scheme, which the desktop
  // hands to the app.
  std::string redirectUri() const;

 private:
  std::string clientId_;
  std::string domain_;
  std::string bundleId_;
};

}  // namespace tessary::identity
