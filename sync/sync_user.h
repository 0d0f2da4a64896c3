#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/folder_identity.h"

namespace tessary {

// What the sync engine needs of the signed-in user.
class SyncUser {
 public:
  virtual ~SyncUser() = default;

  virtual std::string id() const = 0;
  virtual std::filesystem::path syncDirectory() const = 0;
  // The identity the sync folder had when it was chosen or restored. Nothing is synced while the
  // folder at its path has another (a link to elsewhere, another folder put in its place).
  virtual FolderIdentity syncDirectoryIdentity() const = 0;
  // Renews the user's access when it expires within `minTtlSeconds` or has expired, and keeps it
  // otherwise; throws when the renewal fails.
  virtual void refreshAccess(std::int64_t minTtlSeconds) = 0;
};

// Reads the process's current user, if anyone is signed in.
class CurrentUserProvider {
 public:
  virtual ~CurrentUserProvider() = default;

  virtual std::shared_ptr<SyncUser> currentUser() const = 0;
};

}  // namespace tessary
