// Names from the server that no file system takes, through the app's sync pass against a real
// folder, store, Trash and devservice: the lists leave those items out (one log line each), the rest
// syncs, and an item that was synced before it got such a name keeps its file and row rather than
// being taken for deleted on the server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temporary_trash.h"
#include "tests/sync/real_pass_fixture.h"

namespace tessary::test {
namespace {

class OverLongServerNamesTest : public RealPassFixture {
 protected:
  OverLongServerNamesTest() : trash(TemporaryTrash::forThisProcess()) {}

  std::vector<std::string> rowPaths(const std::string& projectId) {
    std::vector<std::string> paths;
    const auto rows = projectId.empty() ? cd->loadScraps() : cd->loadProjectAssets(projectId);
    for (const auto& row : rows) paths.push_back(row.apiFilePath->substr(0, 12));
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  std::vector<std::string> refusalLines() {
    std::vector<std::string> lines;
    for (const auto& text : capture.log().texts("api"))
      if (text.find("longer than a file system allows") != std::string::npos) lines.push_back(text);
    return lines;
  }

  const TemporaryTrash& trash;
};

TEST_F(OverLongServerNamesTest, ItemsWithOverLongNamesAreLeftOutAndTheirRowsKept) {
  const auto renamedScrap = syncedFile(nullptr, "renamed.txt", "renamed");
  syncedFile(nullptr, "kept.txt", "kept");
  const auto album = syncedProject("p1", "Album");
  syncedFile(&album, "a.wav", "a");
  const auto renamedAsset = syncedFile(&album, "b.wav", "b");
  const auto demos = syncedProject("p2", "Demos");
  syncedFile(&demos, "d.wav", "d");

  // On the server meanwhile: two synced files and a project get names no file system takes, new
  // items come with such names, and one new file with an ordinary one.
  const std::string megabyteName(1'000'000, 'm');
  service.changeAsset(*renamedScrap.apiAssetId, std::string(256, 's'), std::nullopt);
  service.changeAsset(*renamedAsset.apiAssetId, "Drums/" + std::string(256, 'b'), std::nullopt);
  service.renameProject("p2", std::string(256, 'p'));
  seedServerAsset("", megabyteName, "megabyte");
  seedServerAsset("p1", std::string(4097, 'x'), "long path");
  seedServerAsset("", "new.txt", "new");
  seedServerProject("p3", std::string(300, 'q'));

  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    runPass();
    EXPECT_FALSE(pausedByPass);
    // The rest synced.
    EXPECT_EQ(readFile(syncDirectory / "new.txt"), "new");
    // The synced items keep their files, rows and names; nothing went to the Trash.
    EXPECT_THAT(rowPaths(""), testing::ElementsAre("kept.txt", "new.txt", "renamed.txt"));
    EXPECT_THAT(rowPaths("p1"), testing::ElementsAre("a.wav", "b.wav"));
    EXPECT_THAT(rowPaths("p2"), testing::ElementsAre("d.wav"));
    EXPECT_EQ(projectRowAt("Demos")->apiName, "Demos");
    for (const auto* path : {"renamed.txt", "Album/b.wav", "Demos/d.wav"}) {
      EXPECT_TRUE(std::filesystem::is_regular_file(syncDirectory / path)) << path;
      EXPECT_FALSE(trash.trashedItemFrom(syncDirectory / path)) << path;
    }
    EXPECT_TRUE(dialogs.opened().empty());
    EXPECT_TRUE(requestsWith("DELETE").empty());
    // Each left-out item is shown as not synced: nothing of it is in step.
    EXPECT_EQ(statusOf(syncDirectory / "renamed.txt"), "SyncFailed");
    EXPECT_EQ(statusOf(syncDirectory / "Demos"), "SyncFailed");
    // One line per left-out item and pass, each quoting the name's first 64 bytes.
    const auto lines = refusalLines();
    EXPECT_EQ(lines.size(), 6u * pass);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                              return line.ends_with("(name starts with) " + std::string(64, 'm') + " ");
                            }),
              pass);
    for (const auto& entry : capture.log().entries()) EXPECT_LT(entry.text.size(), 4096u) << entry.text.substr(0, 200);
  }
}

}  // namespace
}  // namespace tessary::test
