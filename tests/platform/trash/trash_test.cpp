#include "platform/trash/trash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/scratch_file_system.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/temporary_trash.h"
#include "tests/support/without_privileged_file_access.h"

namespace tessary::test {
namespace {

namespace fs = std::filesystem;
using platform::trash::moveToTrash;
using platform::trash::TrashError;

class TrashTest : public ::testing::Test {
 protected:
  const TemporaryTrash& trash = TemporaryTrash::forThisProcess();
  TemporaryFolder folder;
};

TEST_F(TrashTest, MovesAFileToTheTrashWhereItsBytesCanBeRestored) {
  const auto file = writeFile(folder.path() / "Tessary/a.txt", "keep me");

  moveToTrash(file);

  EXPECT_FALSE(fs::exists(file));
  const auto trashed = trash.trashedItemFrom(file);
  ASSERT_TRUE(trashed);
  EXPECT_EQ(readFile(*trashed), "keep me");
}

TEST_F(TrashTest, MovesAFolderWithEverythingInIt) {
  const auto project = folder.makeFolder("Tessary/Album");
  writeFile(project / "one.txt", "1");
  writeFile(project / "sub/two.txt", "2");

  moveToTrash(project);

  EXPECT_FALSE(fs::exists(project));
  const auto trashed = trash.trashedItemFrom(project);
  ASSERT_TRUE(trashed);
  EXPECT_EQ(readFile(*trashed / "one.txt"), "1");
  EXPECT_EQ(readFile(*trashed / "sub/two.txt"), "2");
}

TEST_F(TrashTest, TrashesALinkItselfAndLeavesWhatItPointsTo) {
  const auto target = writeFile(folder.path() / "outside.txt", "not ours");
  const auto link = folder.path() / "Tessary/link.txt";
  fs::create_directories(link.parent_path());
  fs::create_symlink(target, link);

  moveToTrash(link);

  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_EQ(readFile(target), "not ours");
}

TEST_F(TrashTest, AMissingItemFails) {
  try {
    moveToTrash(folder.path() / "gone.txt");
    FAIL() << "trashing a missing item succeeded";
  } catch (const TrashError& error) {
    EXPECT_EQ(error.reason(), TrashError::Reason::failed);
    EXPECT_NE(std::string(error.what()).find("gone.txt"), std::string::npos);
  }
}

TEST_F(TrashTest, AnItemTheUserMayNotMoveStaysWhereItIs) {
  const auto locked = folder.makeFolder("Tessary/locked");
  const auto file = writeFile(locked / "a.txt", "stays");
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  {
    WithoutPrivilegedFileAccess unprivileged;
    ASSERT_TRUE(unprivileged.effective());
    EXPECT_THROW(moveToTrash(file), TrashError);
  }
  EXPECT_EQ(readFile(file), "stays");
}

// A volume other than the home's keeps its Trash at its top; where that cannot be made, nothing is
// deleted for good in its place.
TEST_F(TrashTest, AVolumeWithoutATrashKeepsTheItem) {
  std::string whyNot;
  const auto volume = ScratchFileSystem::tmpfs(whyNot);
  if (!volume) GTEST_SKIP() << whyNot;
  // The user may change the folder that holds the file, not the volume's top, where the Trash
  // would have to be made.
  const auto own = volume->path() / "Tessary";
  fs::create_directories(own);
  const auto file = writeFile(own / "a.txt", "stays");
  ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(volume->path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(volume->path().parent_path().c_str(), 0755), 0);
  {
    WithoutPrivilegedFileAccess unprivileged;
    ASSERT_TRUE(unprivileged.effective());
    try {
      moveToTrash(file);
      FAIL() << "the file went to a Trash that cannot exist";
    } catch (const TrashError& error) {
      EXPECT_EQ(error.reason(), TrashError::Reason::noTrashAvailable) << error.what();
    }
  }
  EXPECT_EQ(readFile(file), "stays");
}

}  // namespace
}  // namespace tessary::test
