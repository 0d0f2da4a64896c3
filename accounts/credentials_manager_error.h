#pragma once

#include <exception>

namespace tessary::identity {

// Stored credentials that cannot give what was asked of them.
class CredentialsManagerError : public std::exception {
 public:
  enum class Case {
    // Nothing is stored.
    noCredentials,
    // The stored credentials expire too soon and hold no refresh token.
    noRefreshToken,
    // Even renewed credentials would not stay valid for the time asked for.
    largeMinTtl,
  };

  explicit CredentialsManagerError(Case errorCase) : case_(errorCase) {}

  Case errorCase() const { return case_; }
  const char* what() const noexcept override;

  friend bool operator==(const CredentialsManagerError& a, const CredentialsManagerError& b) {
    return a.case_ == b.case_;
  }

 private:
  Case case_;
};

}  // namespace tessary::identity
