#pragma once

#include <exception>
#include <string>

namespace tessary::Api {

// The identity provider will not renew the signed-in user's access any more: it refused the grant
// (forgot or revoked it), or the token it handed out names another user. Nothing can be sent for
// this user until it signs in again. The access provider throws it in place of the renewal's own
// error, which it keeps.
class SignInRequiredError : public std::exception {
 public:
  explicit SignInRequiredError(std::exception_ptr refusal);

  // The renewal's own error.
  const std::exception_ptr& refusal() const { return refusal_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::exception_ptr refusal_;
  std::string description_;
};

}  // namespace tessary::Api
