// File changes run after the project changes of their pass: they find their project's folder where
// those left it, spelt as it is on disk, and never make it again. Through the app's sync pass
// against a real folder, store and devservice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <functional>
#include <set>
#include <string>

#include "foundation/unicode_text.h"
#include "sync/confirmation_status.h"
#include "tests/sync/real_pass_fixture.h"

namespace tessary::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Option = ConfirmationStatus::Option;

class ProjectFolderNowTest : public RealPassFixture {
 protected:
  // The names directly in the sync folder.
  std::set<std::string> topLevel() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(syncDirectory)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  std::vector<std::string> requestTargets(const std::string& method) const {
    std::vector<std::string> targets;
    for (const auto& request : requestsWith(method)) targets.push_back(request.target);
    return targets;
  }
};

// A project renamed on one side, and in the same pass a file of it changed on the server.
TEST_F(ProjectFolderNowTest, ServerChangesInAProjectRenamedInTheSamePassLandInItsNewFolder) {
  struct Case {
    std::string label;
    // Renames the project "Old" (p-1) to "New" on one side.
    std::function<void()> rename;
  };
  const Case cases[] = {
      {"renamed on the server", [this] { service.renameProject("p-1", "New"); }},
      {"folder renamed locally",
       [this] { std::filesystem::rename(syncDirectory / "Old", syncDirectory / "New"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto project = syncedProject("p-1", "Old");
    const auto kept = syncedFile(&project, "kept.txt", "kept, first version");
    c.rename();
    seedServerAsset("p-1", "new.txt", "new on the server");
    service.changeAsset(*kept.apiAssetId, std::nullopt, "kept, second version");
    service.clearRequests();

    runPass();

    EXPECT_THAT(topLevel(), ElementsAre("New"));
    EXPECT_EQ(readFile(syncDirectory / "New/new.txt"), "new on the server");
    EXPECT_EQ(readFile(syncDirectory / "New/kept.txt"), "kept, second version");
    EXPECT_EQ(statusOf(syncDirectory / "New/new.txt"), "Synced");

    // Nothing of the old name comes back as a project of its own.
    service.clearRequests();
    runPass();
    EXPECT_THAT(requestTargets("POST"), IsEmpty());
    EXPECT_THAT(topLevel(), ElementsAre("New"));
    EXPECT_EQ((*service.findProject("p-1"))["name"], "New");

    cd->eraseUserRecords();
    std::filesystem::remove_all(syncDirectory / "New");
    service.deleteProject("p-1");
  }
}

TEST_F(ProjectFolderNowTest, AFileBroughtBackAfterItsDeletionGoesIntoItsProjectsFolderAsRenamedMeanwhile) {
  const auto project = syncedProject("p-1", "Old");
  syncedFile(&project, "kept.txt", "kept");
  std::filesystem::remove(syncDirectory / "Old/kept.txt");
  runPass();
  ASSERT_EQ(dialogs.opened().size(), 1u);
  dialogs.press(0, Option::revert);
  service.renameProject("p-1", "New");

  runPass();

  EXPECT_THAT(topLevel(), ElementsAre("New"));
  EXPECT_EQ(readFile(syncDirectory / "New/kept.txt"), "kept");
}

TEST_F(ProjectFolderNowTest, AFileChangeNeverMakesItsMissingProjectFolder) {
  // The user removed the folder; its project waits for the answer to the delete dialog while the
  // server gets a new file and a new version.
  const auto project = syncedProject("p-1", "Album");
  const auto kept = syncedFile(&project, "kept.txt", "kept");
  std::filesystem::remove_all(syncDirectory / "Album");
  seedServerAsset("p-1", "new.txt", "new on the server");
  service.changeAsset(*kept.apiAssetId, std::nullopt, "kept, second version");

  runPass();

  EXPECT_THAT(topLevel(), IsEmpty());
  ASSERT_EQ(dialogs.opened().size(), 1u);
  EXPECT_THAT(dialogs.opened()[0].deletedItems, ElementsAre("Album"));

  // Brought back: the folder comes again and the new file with it in a later pass.
  dialogs.press(0, Option::revert);
  runPass();
  runPass();
  EXPECT_EQ(readFile(syncDirectory / "Album/new.txt"), "new on the server");
  EXPECT_THAT(topLevel(), ElementsAre("Album"));
}

// The folder on disk spells the project's name in decomposed form while its row holds the composed
// form (or the reverse): it is the same name, so its files sync and no look-alike folder is made.
TEST_F(ProjectFolderNowTest, AProjectFolderSpeltInAnotherUnicodeFormSyncsInPlace) {
  const std::string composed = "Caf\xC3\xA9";   // "Café" with é as one code point
  const std::string decomposed = "Cafe\xCC\x81";  // e followed by the combining acute accent
  ASSERT_EQ(canonicalText(decomposed), composed);
  struct Case {
    std::string rowName;
    std::string diskName;
  };
  for (const auto& c : {Case{composed, decomposed}, Case{decomposed, composed}}) {
    SCOPED_TRACE(c.diskName == decomposed ? "decomposed on disk" : "composed on disk");
    const auto project = syncedProject("p-1", c.rowName);
    const auto edited = syncedFile(&project, "edited.txt", "before");
    const auto updated = syncedFile(&project, "updated.txt", "server, first version");
    const auto deleted = syncedFile(&project, "deleted.txt", "brought back");
    std::filesystem::rename(syncDirectory / c.rowName, syncDirectory / c.diskName);
    const auto folder = syncDirectory / c.diskName;
    writeFile(folder / "edited.txt", "the user's edit");
    setModificationTime(folder / "edited.txt", clock.now() + std::chrono::minutes(1));
    std::filesystem::remove(folder / "deleted.txt");
    seedServerAsset("p-1", "new.txt", "new on the server");
    service.changeAsset(*updated.apiAssetId, std::nullopt, "server, second version");

    const auto dialog = dialogs.opened().size();
    runPass();
    ASSERT_EQ(dialogs.opened().size(), dialog + 1);
    dialogs.press(dialog, Option::revert);
    runPass();

    EXPECT_EQ(*service.assetContent(*edited.apiAssetId), "the user's edit");
    EXPECT_EQ(statusOf(folder / "edited.txt"), "Synced");
    EXPECT_EQ(readFile(folder / "new.txt"), "new on the server");
    EXPECT_EQ(readFile(folder / "updated.txt"), "server, second version");
    EXPECT_EQ(readFile(folder / "deleted.txt"), "brought back");
    EXPECT_THAT(topLevel(), ElementsAre(c.diskName));
    EXPECT_FALSE(logged("Wrong diff was used to move assets between projects"));

    cd->eraseUserRecords();
    std::filesystem::remove_all(folder);
    service.deleteProject("p-1");
    clock.advance(std::chrono::seconds(91));
  }
}

}  // namespace
}  // namespace tessary::test
