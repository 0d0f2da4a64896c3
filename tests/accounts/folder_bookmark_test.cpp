#include "accounts/folder_bookmark.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/temporary_folder.h"

namespace tessary::test {
namespace {

FolderBookmark::Data bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(FolderBookmarkTest, ResolvesToTheFolderItWasMadeFor) {
  TemporaryFolder temporary;
  // Any byte may be part of a name, line breaks included.
  const auto folder = temporary.makeFolder("Sync\nfolder \xe2\x9c\x93/Tessary");
  const auto data = FolderBookmark::makeData(folder);
  ASSERT_TRUE(data.has_value());

  const auto resolved = resolveBookmarkData(*data);
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(resolved->folder, folder);
  EXPECT_FALSE(resolved->isStale);
  EXPECT_EQ(resolved->identity, folderIdentity(folder));
}

TEST(FolderBookmarkTest, IsStaleWhenAnotherFolderTookThePlace) {
  TemporaryFolder temporary;
  const auto folder = temporary.makeFolder("Tessary");
  const auto data = *FolderBookmark::makeData(folder);
  temporary.replaceFolder("Tessary");

  const auto resolved = resolveBookmarkData(data);
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(resolved->folder, folder);
  EXPECT_TRUE(resolved->isStale);
  // The identity of the folder found there, not of the one the bookmark was made for.
  EXPECT_EQ(resolved->identity, folderIdentity(folder));
  EXPECT_NE(resolved->identity, folderIdentity(temporary.path() / "Tessary.old"));
}

TEST(FolderBookmarkTest, LeadsNowhereWithoutAFolderOrValidData) {
  TemporaryFolder temporary;
  const auto folder = temporary.makeFolder("Tessary");
  const auto data = *FolderBookmark::makeData(folder);
  std::ofstream(temporary.path() / "file") << "x";
  // A symbolic link at the path is no folder, also when it leads to the very folder.
  std::filesystem::create_directory_symlink(folder, temporary.path() / "Link");
  const auto bookmark = *FolderBookmark::fromData(data);
  const auto at = [&](const std::filesystem::path& path) { return FolderBookmark{path, bookmark.device, bookmark.inode}.data(); };

  const struct {
    const char* name;
    FolderBookmark::Data data;
  } cases[] = {
      {"moved away", at(temporary.path() / "Elsewhere")},
      {"a file", at(temporary.path() / "file")},
      {"a link to the folder it was made for", at(temporary.path() / "Link")},
      {"empty", {}},
      {"not bookmark data", bytes("/tmp")},
      {"unknown version", bytes("tessary-bookmark 2\n1\n2\n/tmp")},
      {"no inode", bytes("tessary-bookmark 1\n1\n/tmp")},
      {"number with junk", bytes("tessary-bookmark 1\n1x\n2\n/tmp")},
      {"relative path", bytes("tessary-bookmark 1\n1\n2\ntmp")},
  };
  for (const auto& c : cases) EXPECT_FALSE(resolveBookmarkData(c.data).has_value()) << c.name;

  EXPECT_FALSE(FolderBookmark::makeData(temporary.path() / "Elsewhere").has_value());
  EXPECT_FALSE(FolderBookmark::makeData(temporary.path() / "file").has_value());
  EXPECT_FALSE(FolderBookmark::makeData(temporary.path() / "Link").has_value());
  EXPECT_FALSE(FolderBookmark::makeData("relative/Tessary").has_value());
}

}  // namespace
}  // namespace tessary::test
