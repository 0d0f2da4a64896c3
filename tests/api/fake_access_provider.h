#pragma once

#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/access_provider.h"

namespace tessary::test {

// Who is signed in, as a test says: a token, nobody, or a renewal that fails. A refused token is
// replaced by the one renewTo() gave, or by the same token when none was given.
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

  void renewTo(std::string token) {
    std::lock_guard lock(mutex_);
    renewedToken_ = std::move(token);
  }
  // The renewal after a refused token fails; asking for the current token still works.
  void failRejectedRenewalWith(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    rejectedRenewalError_ = std::move(error);
  }

  // Called from several threads at once, as detection fetches the server's lists.
  std::optional<std::string> currentAccessToken(std::chrono::seconds minimumValidity) override {
    std::lock_guard lock(mutex_);
    askedValidities_.push_back(minimumValidity);
    if (!token_) return std::nullopt;
    if (renewalError_) std::rethrow_exception(renewalError_);
    return token_;
  }

  std::optional<std::string> replaceRejectedToken(const std::string& rejectedToken,
                                                  std::chrono::seconds) override {
    std::lock_guard lock(mutex_);
    rejectedTokens_.push_back(rejectedToken);
    if (!token_) return std::nullopt;
    if (rejectedRenewalError_) std::rethrow_exception(rejectedRenewalError_);
    if (renewedToken_) token_ = renewedToken_;
    return token_;
  }

  // The refused tokens handed in for replacement, in order.
  std::vector<std::string> rejectedTokens() const {
    std::lock_guard lock(mutex_);
    return rejectedTokens_;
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
  std::optional<std::string> renewedToken_;
  std::exception_ptr rejectedRenewalError_;
  std::vector<std::string> rejectedTokens_;
  std::vector<std::chrono::seconds> askedValidities_;
};

}  // namespace tessary::test
