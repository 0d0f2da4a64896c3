#pragma once

#include "api/access_provider.h"

namespace tessary {

// The API's bearer token from the current user, renewed first when it expires too soon or when the
// service refused it.
class CurrentUserAccessProvider final : public Api::AccessProvider {
 public:
  std::optional<std::string> currentAccessToken(std::chrono::seconds minimumValidity) override;
  std::optional<std::string> replaceRejectedToken(const std::string& rejectedToken,
                                                  std::chrono::seconds minimumValidity) override;
};

}  // namespace tessary
