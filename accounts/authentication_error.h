#pragma once

#include <stdexcept>
#include <string>

namespace tessary::identity {

// The identity provider's token endpoint refused a request or gave an answer that is no token
// response. It carries the provider's error code and description (RFC 6749 section 5.2), which
// never quote a token.
class AuthenticationError : public std::runtime_error {
 public:
  AuthenticationError(long statusCode, std::string code, std::string description);

  // The HTTP status; 200 for a successful answer that could not be read.
  long statusCode() const { return statusCode_; }
  // Such as "invalid_grant"; empty when the answer named none.
  const std::string& code() const { return code_; }
  const std::string& description() const { return description_; }

 private:
  long statusCode_;
  std::string code_;
  std::string description_;
};

}  // namespace tessary::identity
