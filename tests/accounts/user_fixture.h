#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "accounts/user.h"
#include "store/core_data.h"
#include "store/persistent_container.h"
#include "tests/accounts/auth_harness.h"
#include "tests/support/log_capture.h"
#include "tests/support/temporary_folder.h"

namespace tessary::test {

// A user's world in a temporary folder: the local store, the sync folder "sync/Tessary", the home
// Trash "data/Trash" and a volume whose top is the temporary folder itself.
class UserTest : public ::testing::Test {
 protected:
  void TearDown() override { User::setCurrent(nullptr); }

  // Writes the user-info row of `userId` with a bookmark of `folder`, or the given bookmark data.
  void storeUserInfo(const std::string& userId, const std::filesystem::path& folder,
                     std::optional<FolderBookmark::Data> bookmark = std::nullopt) {
    if (!bookmark) bookmark = FolderBookmark::makeData(folder);
    ASSERT_TRUE(bookmark.has_value());
    store::CoreData coreData(container, userId);
    const auto created = coreData.createUserInfo([&](store::CDUserInfo& row) {
      row.displayName = "Ann Example";
      row.email = "ann@example.com";
      row.lastKnownSyncPath = folder.string();
      row.lastLogin = std::chrono::system_clock::time_point(std::chrono::hours(480000));
      row.syncBookmark = *bookmark;
    });
    ASSERT_TRUE(created.has_value());
  }

  std::optional<store::CDUserInfoReadOnly> userInfo(const std::string& userId) {
    return store::CoreData(container, userId).loadUserInfo();
  }

  // An access of `userId` valid for `validFor`, as a sign-in or the stored credentials give it.
  Auth::Access accessFor(const std::string& userId, std::chrono::seconds validFor = std::chrono::hours(1)) {
    return Auth::Access::fromCredentials(harness.record(validFor, "refresh-1", userId));
  }

  // How often the user-info row was updated, by its debug line.
  long updatesLogged() {
    const auto lines = capture.belowMinimum().texts("core data");
    return std::count(lines.begin(), lines.end(), "Updating user info in database");
  }

  std::shared_ptr<User> makeUser(Auth::Access access) {
    return std::make_shared<User>(std::move(access), harness.auth, container, trash);
  }

  ScopedLogCapture capture;
  TemporaryFolder temporary;
  store::PersistentContainer container{temporary.path() / "app-group"};
  std::filesystem::path syncFolder = temporary.makeFolder("sync/Tessary");
  TrashFolders trash{temporary.path() / "data/Trash", ::getuid(),
                     [this](const std::filesystem::path&) { return temporary.path(); }};
  AuthHarness harness;
};

}  // namespace tessary::test
