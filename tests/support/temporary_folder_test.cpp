/*
 * Checks that a TemporaryFolder is removed even after a test took away the permissions of folders
 * inside it and of itself, and that removing it does not follow a link into another folder.
 */
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/without_privileged_file_access.h"

namespace tessary::test {
namespace {

namespace fs = std::filesystem;

TEST(TemporaryFolderTest, RemovesFoldersATestLockedButNotWhatALinkPointsTo) {
  // As root every folder could be removed anyway; the folders are made and removed as "nobody".
  const WithoutPrivilegedFileAccess unprivileged;
  if (!unprivileged.effective()) GTEST_SKIP() << "cannot give up root's file access";
  const TemporaryFolder outside;
  const auto lockedOutside = outside.makeFolder("locked");
  // Reachable through the link made below: if removal followed links, this folder's permissions
  // would change.
  fs::permissions(lockedOutside, fs::perms::none);

  fs::path removed;
  {
    const TemporaryFolder folder;
    removed = folder.path();
    writeFile(folder.path() / "unreadable" / "inner" / "file", "x");
    writeFile(folder.path() / "read-only" / "file", "x");
    fs::create_directory_symlink(outside.path(), folder.path() / "link");
    // inner is locked before its parent, since it cannot be reached once the parent has no
    // permissions.
    fs::permissions(folder.path() / "unreadable" / "inner", fs::perms::none);
    fs::permissions(folder.path() / "unreadable", fs::perms::none);
    fs::permissions(folder.path() / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
    // The top folder is locked last, so nothing in it can be removed until its owner rights come
    // back.
    fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);
  }

  // symlink_status reports on the path itself, so no trace of the folder may remain.
  EXPECT_FALSE(fs::exists(fs::symlink_status(removed)));
  EXPECT_EQ(fs::status(lockedOutside).permissions(), fs::perms::none);
}

}  // namespace
}  // namespace tessary::test
