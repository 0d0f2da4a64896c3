#include "api/users.h"

#include "api/decoder.h"

namespace tessary::Api::Users {

Models::Me me(const RequestCore& api, const std::optional<std::string>& token) {
  return decoder().decode<Models::Me>(api.send(api.baseUrl() + "/users/me", HttpMethod::get, token));
}

Models::Counters counters(const RequestCore& api) {
  return decoder().decode<Models::Counters>(api.send(api.baseUrl() + "/users/me:counters", HttpMethod::get));
}

}  // namespace tessary::Api::Users
