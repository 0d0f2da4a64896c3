#pragma once

#include <exception>
#include <string>

namespace tessary::Api {

// The service refused the signed-in user's access token and one renewal did not mend it: the
// renewed token was refused as well, or the renewal itself failed. Only signing in again helps, so
// the sync pass treats it as it treats an access that cannot be renewed.
class AccessRejectedError : public std::exception {
 public:
  // The token sent after the renewal was refused too.
  static AccessRejectedError renewedTokenRefused();
  // The renewal that followed the refusal failed with `renewalError`.
  static AccessRejectedError renewalFailed(std::exception_ptr renewalError);

  // The renewal's own error; empty when the renewed token was refused.
  const std::exception_ptr& renewalError() const { return renewalError_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  AccessRejectedError(std::exception_ptr renewalError, std::string description);

  std::exception_ptr renewalError_;
  std::string description_;
};

}  // namespace tessary::Api
