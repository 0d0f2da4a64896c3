#include "accounts/identity_tenant.h"

#include <utility>

namespace tessary::identity {
namespace {

// The host without its port; an IPv6 address keeps its brackets.
std::string hostOf(const std::string& domain) {
  if (domain.starts_with('[')) return domain.substr(0, domain.find(']') + 1);
  return domain.substr(0, domain.find(':'));
}

bool isLoopback(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

}  // namespace

IdentityTenant::IdentityTenant(std::string clientId, std::string domain, std::string bundleId)
    : clientId_(std::move(clientId)), domain_(std::move(domain)), bundleId_(std::move(bundleId)) {}

IdentityTenant IdentityTenant::fromConfig(const EnvironmentBasedConfig& config, std::string bundleId) {
  return IdentityTenant(config.auth0ClientId, config.auth0Domain, std::move(bundleId));
}

std::string IdentityTenant::origin() const {
  return (isLoopback(hostOf(domain_)) ? "http://" : "https://") + domain_;
}

std::string IdentityTenant::redirectUri() const {
  return bundleId_ + "://" + domain_ + "/macos/" + bundleId_ + "/callback";
}

}  // namespace tessary::identity
