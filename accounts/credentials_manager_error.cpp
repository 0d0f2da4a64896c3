#include "accounts/credentials_manager_error.h"

namespace tessary::identity {

const char* CredentialsManagerError::what() const noexcept {
  switch (case_) {
    case Case::noCredentials:
      return "No credentials are stored";
    case Case::noRefreshToken:
      return "The stored credentials expired and cannot be renewed";
    case Case::largeMinTtl:
      return "The identity provider gives tokens shorter-lived than the time asked for";
  }
  return "The stored credentials cannot be used";
}

}  // namespace tessary::identity
