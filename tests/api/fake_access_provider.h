#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "api/access_provider.h"

namespace tessary::test {

// Who is signed in, as a test says: a token, nobody, or a renewal that fails.
class FakeAccessProvider : public Api::AccessProvider {
 public:
  explicit FakeAccessProvider(std::optional<std::string> token = std::nullopt) : token_(std::move(token)) {}

  void signIn(std::string token) { token_ = std::move(token); }
  void signOut() { token_.reset(); }
  void failRenewalWith(std::exception_ptr error) { renewalError_ = std::move(error); }

  std::optional<std::string> currentAccessToken(std::chrono::seconds minimumValidity) override {
    askedValidities_.push_back(minimumValidity);
    if (!token_) return std::nullopt;
    if (renewalError_) std::rethrow_exception(renewalError_);
    return token_;
  }

  // The minimum validity of each question, in order.
  const std::vector<std::chrono::seconds>& askedValidities() const { return askedValidities_; }

 private:
  std::optional<std::string> token_;
  std::exception_ptr renewalError_;
  std::vector<std::chrono::seconds> askedValidities_;
};

}  // namespace tessary::test
