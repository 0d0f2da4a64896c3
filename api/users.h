#pragma once

#include <optional>
#include <string>

#include "api/me.h"
#include "api/request_core.h"

// The signed-in user's profile and storage use.
namespace tessary::Api::Users {

// GET /users/me, authorised by `token` when given (a sign-in before anybody is the current user),
// else by the signed-in user.
Models::Me me(const RequestCore& api, const std::optional<std::string>& token = std::nullopt);
// GET /users/me:counters.
Models::Counters counters(const RequestCore& api);

}  // namespace tessary::Api::Users
