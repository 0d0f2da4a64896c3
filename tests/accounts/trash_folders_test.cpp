#include "accounts/trash_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/temporary_folder.h"

namespace tessary::test {
namespace {

TEST(TrashFoldersTest, KnowsTheHomeTrashAndTheTrashFoldersAtTheTopOfTheVolume) {
  TemporaryFolder temporary;
  const auto volume = temporary.makeFolder("volume");
  const uid_t uid = 1234;
  const TrashFolders trash(temporary.path() / "data/Trash", uid, [&](const std::filesystem::path&) { return volume; });
  std::filesystem::create_directories(volume / ".Trash-1234/files");
  std::filesystem::create_directory_symlink(volume / ".Trash-1234/files", temporary.path() / "link-into-trash");

  const struct {
    std::filesystem::path path;
    bool inTrash;
  } cases[] = {
      {temporary.path() / "data/Trash/files/Tessary", true},
      {volume / ".Trash/1234/files/Tessary", true},
      {volume / ".Trash-1234/files/Tessary", true},
      {temporary.path() / "link-into-trash/Tessary", true},
      {temporary.path() / "data/Trash/../Tessary", false},
      {volume / ".Trash/5678/files/Tessary", false},
      {volume / ".Trash-5678/files/Tessary", false},
      {volume / ".Trash-12345/files/Tessary", false},
      {temporary.path() / "data/Trash", false},
      {temporary.path() / "data/Trashed/Tessary", false},
      {volume / "Tessary", false},
  };
  for (const auto& c : cases) EXPECT_EQ(trash.contains(c.path), c.inTrash) << c.path;
}

TEST(TrashFoldersTest, MountTopIsTheHighestFolderOnTheSameDevice) {
  TemporaryFolder temporary;
  const auto folder = temporary.makeFolder("a/b");
  const auto top = mountTop(folder);

  struct stat folderStatus {};
  struct stat topStatus {};
  ASSERT_EQ(::stat(folder.c_str(), &folderStatus), 0);
  ASSERT_EQ(::stat(top.c_str(), &topStatus), 0);
  EXPECT_EQ(topStatus.st_dev, folderStatus.st_dev);
  EXPECT_FALSE(folder.lexically_relative(top).empty());
  if (top.has_relative_path()) {
    struct stat parentStatus {};
    ASSERT_EQ(::stat(top.parent_path().c_str(), &parentStatus), 0);
    EXPECT_NE(parentStatus.st_dev, folderStatus.st_dev);
  }
}

}  // namespace
}  // namespace tessary::test
