#pragma once

#include <string>
#include <string_view>

#include "platform/secret_store/credentials.h"

namespace tessary::platform::secret_store {

// The form a credentials record takes inside its secret: one JSON object, absent fields left out.
std::string credentialsToJson(const Credentials& credentials);
// Throws SecretStoreError when the text is not such an object.
Credentials credentialsFromJson(std::string_view json);

}  // namespace tessary::platform::secret_store
