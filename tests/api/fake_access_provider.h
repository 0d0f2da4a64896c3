#pragma once

#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/access_provider.h"

namespace tessary::test {

// Who is signed in, as a test says: a token, nobody, or a renewal that fails.
class FakeAccessProvider : public Api::AccessProvider {
 public:
  explicit FakeAccessProvider(std::optional<std::string> token = std::nullopt) : token_(std::move(token)) {}

  void signIn(std::string token) {
    std::lock_guard lock(mutex_);
    token_ = std::move(token);
  }
  void signOut() {
    std::lock_guard lock(mutex_);
    token_.reset();
  }
  void failRenewalWith(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    renewalError_ = std::move(error);
  }

  // Called from several threads at once, as detection fetches the server's lists.
  std::optional<std::string> currentAccessToken(std::chrono::seconds minimumValidity) override {
    std::lock_guard lock(mutex_);
    askedValidities_.push_back(minimumValidity);
    if (!token_) return std::nullopt;
    if (renewalError_) std::rethrow_exception(renewalError_);
    return token_;
  }

  // The minimum validity of each question, in order.
  std::vector<std::chrono::seconds> askedValidities() const {
    std::lock_guard lock(mutex_);
    return askedValidities_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> token_;
  std::exception_ptr renewalError_;
  std::vector<std::chrono::seconds> askedValidities_;
};

}  // namespace tessary::test
