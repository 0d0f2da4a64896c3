#include "platform/secret_store/credentials_store.h"

namespace tessary::platform::secret_store {

bool CredentialsStore::hasRefreshToken() {
  const auto credentials = load();
  return credentials && credentials->refreshToken && !credentials->refreshToken->empty();
}

}  // namespace tessary::platform::secret_store
