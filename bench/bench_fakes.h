#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "api/access_provider.h"
#include "foundation/log_backend.h"
#include "sync/sync_user.h"

namespace tessary::bench {

// The user and the token every benchmark's service knows.
inline constexpr const char* kBenchUserId = "bench-user";
inline constexpr const char* kBenchToken = "bench-token";

// Log lines (several per request) would flood the terminal and be part of the time.
class DiscardingLog final : public LogBackend {
 public:
  void write(const LogEntry&) noexcept override {}
};

class BenchAccess final : public Api::AccessProvider {
 public:
  std::optional<std::string> currentAccessToken(std::chrono::seconds) override { return kBenchToken; }
  std::optional<std::string> replaceRejectedToken(const std::string&, std::chrono::seconds) override {
    return kBenchToken;
  }
};

class BenchUser final : public SyncUser {
 public:
  // Makes the sync folder, as a sign-in does, and records it as the chosen one.
  explicit BenchUser(std::filesystem::path syncDirectory) : syncDirectory_(std::move(syncDirectory)) {
    std::filesystem::create_directories(syncDirectory_);
    identity_ = folderIdentity(syncDirectory_).value();
  }
  std::string id() const override { return kBenchUserId; }
  std::filesystem::path syncDirectory() const override { return syncDirectory_; }
  FolderIdentity syncDirectoryIdentity() const override { return identity_; }
  void refreshAccess(std::int64_t) override {}

 private:
  std::filesystem::path syncDirectory_;
  FolderIdentity identity_;
};

class BenchUsers final : public CurrentUserProvider {
 public:
  explicit BenchUsers(std::filesystem::path syncDirectory)
      : user_(std::make_shared<BenchUser>(std::move(syncDirectory))) {}
  std::shared_ptr<SyncUser> currentUser() const override { return user_; }

 private:
  std::shared_ptr<SyncUser> user_;
};

}  // namespace tessary::bench
