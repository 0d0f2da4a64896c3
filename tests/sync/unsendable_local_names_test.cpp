// Local names that are not valid UTF-8, through the app's sync pass over a real folder, store and
// devservice. The server can neither store nor list such a name, so none is ever sent: the item
// fails with its path in the log, and the rest of the folder syncs in the same pass.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "api/assets.h"
#include "api/project_assets.h"
#include "api/projects.h"
#include "tests/sync/real_pass_fixture.h"

namespace tessary::test {
namespace {

using ::testing::IsEmpty;

class UnsendableLocalNamesTest : public RealPassFixture {
 protected:
  // The line the pass logs when a change refuses the item at `escapedPath`.
  static std::string refusal(const std::string& escapedPath) {
    return "The name is not valid UTF-8 and is not sent to the server: \"" + escapedPath + "\"";
  }

  // How many lines of the sync channel hold `text`, debug lines included.
  std::size_t linesWith(const std::string& text) {
    std::size_t count = 0;
    for (const auto* lines : {&capture.log(), &capture.belowMinimum()}) {
      for (const auto& line : lines->texts("sync")) count += line.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
  }

  // The server's lists, read as the app reads them: they throw if the service cannot answer.
  std::set<std::string> serverScraps() {
    std::set<std::string> paths;
    for (const auto& asset : Api::Assets::list(*api).assets) paths.insert(asset.filepath);
    return paths;
  }
  std::set<std::string> serverProjects() {
    std::set<std::string> names;
    for (const auto& project : Api::Projects::list(*api).projects) names.insert(project.name);
    return names;
  }
  std::set<std::string> serverAssets(const std::string& projectId) {
    std::set<std::string> paths;
    for (const auto& asset : Api::ProjectAssets::list(*api, projectId).assets) paths.insert(asset.filepath);
    return paths;
  }
  std::string serverProjectId(const std::string& name) {
    for (const auto& project : Api::Projects::list(*api).projects) {
      if (project.name == name) return project.projectId;
    }
    ADD_FAILURE() << "no server project " << name;
    return "";
  }

  // Whether any request sent so far carried `bytes` in its target, body or parts.
  bool anyRequestCarries(const std::string& bytes) const {
    for (const auto& request : service.requests()) {
      if (request.target.find(bytes) != std::string::npos || request.bodyExcerpt.find(bytes) != std::string::npos) {
        return true;
      }
      for (const auto& part : request.parts) {
        if (part.filename.find(bytes) != std::string::npos || part.text.find(bytes) != std::string::npos) return true;
      }
    }
    return false;
  }
};

TEST_F(UnsendableLocalNamesTest, ABadNameIsNeverSentFailsEachPassAndEverythingElseSyncs) {
  syncedProject("p1", "Album");
  const auto badScrap = diskFileAt("bad\xFFname.txt", "bad scrap");
  const auto goodScrap = diskFileAt("notes.txt", "good scrap");
  const auto badAsset = diskFileAt("Album/bad\xFFname.txt", "bad asset");
  const auto inBadSubfolder = diskFileAt("Album/sub\xFE/in.txt", "in a bad subfolder");
  const auto goodAsset = diskFileAt("Album/good.txt", "good asset");
  const auto goodInSubfolder = diskFileAt("Album/sub/ok.txt", "good in a subfolder");
  const auto newProjectFile = diskFileAt("Mix/take.txt", "new project");
  const auto badProjectFile = diskFileAt("Bad\xC3 project/inside.txt", "in a bad project");
  const auto badProject = syncDirectory / "Bad\xC3 project";
  // Each refused item and the path its line names, with the bad bytes escaped.
  const std::vector<std::pair<std::filesystem::path, std::string>> refused = {
      {badScrap, "bad\\xFFname.txt"},
      {badAsset, "Album/bad\\xFFname.txt"},
      {inBadSubfolder, "Album/sub\\xFE/in.txt"},
      {badProject, "Bad\\xC3 project"},
      {badProjectFile, "Bad\\xC3 project/inside.txt"},
  };

  runPass();

  EXPECT_EQ(serverScraps(), (std::set<std::string>{"notes.txt"}));
  EXPECT_EQ(serverProjects(), (std::set<std::string>{"Album", "Mix"}));
  EXPECT_EQ(serverAssets("p1"), (std::set<std::string>{"good.txt", "sub/ok.txt"}));
  EXPECT_EQ(serverAssets(serverProjectId("Mix")), (std::set<std::string>{"take.txt"}));
  for (const char* bad : {"\xFF", "\xFE", "\xC3 "}) EXPECT_FALSE(anyRequestCarries(bad));
  for (const auto& good : {goodScrap, goodAsset, goodInSubfolder, newProjectFile, syncDirectory / "Mix"}) {
    EXPECT_EQ(statusOf(good), "Synced") << good;
  }
  for (const auto& [item, escaped] : refused) {
    EXPECT_EQ(statusOf(item), "SyncFailed") << escaped;
    EXPECT_EQ(linesWith(refusal(escaped)), 1u) << escaped;
  }
  // The whole line: what failed, then why and where.
  EXPECT_EQ(linesWith("Error creating asset on server: " + refusal("bad\\xFFname.txt")), 1u);
  EXPECT_EQ(linesWith("Error creating project asset on server: " + refusal("Album/bad\\xFFname.txt")), 1u);
  EXPECT_EQ(linesWith("Error creating project on server: " + refusal("Bad\\xC3 project")), 1u);
  // No row stands for a refused item: the next pass meets each as new again.
  std::set<std::string> scrapRows;
  for (const auto& row : cd->loadScraps()) scrapRows.insert(row.apiFilePath.value_or(""));
  EXPECT_EQ(scrapRows, (std::set<std::string>{"notes.txt"}));
  std::set<std::string> albumRows;
  for (const auto& row : cd->loadProjectAssets("p1")) albumRows.insert(row.apiFilePath.value_or(""));
  EXPECT_EQ(albumRows, (std::set<std::string>{"good.txt", "sub/ok.txt"}));
  EXPECT_FALSE(projectRowAt("Bad\xC3 project"));

  const auto laterScrap = diskFileAt("later.txt", "later scrap");
  const auto laterAsset = diskFileAt("Album/later.txt", "later asset");
  runPass();

  EXPECT_EQ(serverScraps(), (std::set<std::string>{"notes.txt", "later.txt"}));
  EXPECT_EQ(serverAssets("p1"), (std::set<std::string>{"good.txt", "sub/ok.txt", "later.txt"}));
  EXPECT_EQ(serverProjects(), (std::set<std::string>{"Album", "Mix"}));
  EXPECT_EQ(statusOf(laterScrap), "Synced");
  EXPECT_EQ(statusOf(laterAsset), "Synced");
  for (const auto& [item, escaped] : refused) {
    EXPECT_EQ(statusOf(item), "SyncFailed") << escaped;
    EXPECT_EQ(linesWith(refusal(escaped)), 2u) << "one line in each pass: " << escaped;
  }
  for (const char* bad : {"\xFF", "\xFE", "\xC3 "}) EXPECT_FALSE(anyRequestCarries(bad));
}

// A rename sends the new name: a project folder or a file renamed to a bad name keeps the server's
// name, fails in every pass, and the rest of the project goes on syncing.
TEST_F(UnsendableLocalNamesTest, ARenameToABadNameIsNeverSent) {
  const auto album = syncedProject("p1", "Album");
  const auto renamedFile = syncedFile(&album, "a.txt", "a");
  const auto keep = syncedProject("p2", "Keep");
  syncedFile(&keep, "k.txt", "k");
  std::filesystem::rename(syncDirectory / "Album/a.txt", syncDirectory / "Album/a\xFF.txt");
  std::filesystem::rename(syncDirectory / "Keep", syncDirectory / "Keep\xFF");
  const auto goodFile = diskFileAt("Album/new.txt", "new");

  runPass();
  runPass();

  EXPECT_EQ(serverProjects(), (std::set<std::string>{"Album", "Keep"}));
  EXPECT_EQ(serverAssets("p1"), (std::set<std::string>{"a.txt", "new.txt"}));
  EXPECT_EQ(serverAssets("p2"), (std::set<std::string>{"k.txt"}));
  EXPECT_FALSE(anyRequestCarries("\xFF"));
  EXPECT_EQ(statusOf(syncDirectory / "Album/a\xFF.txt"), "SyncFailed");
  EXPECT_EQ(statusOf(syncDirectory / "Keep\xFF"), "SyncFailed");
  EXPECT_EQ(statusOf(goodFile), "Synced");
  EXPECT_EQ(linesWith(refusal("Album/a\\xFF.txt")), 2u);
  EXPECT_EQ(linesWith(refusal("Keep\\xFF")), 2u);
  EXPECT_EQ(linesWith("Error modifying project asset on server: " + refusal("Album/a\\xFF.txt")), 2u);
  EXPECT_EQ(linesWith("Error renaming project on server: " + refusal("Keep\\xFF")), 2u);
  // The rows keep the names the server has.
  EXPECT_EQ(cd->loadProjectAssets("p1").size(), 2u);
  for (const auto& row : cd->loadProjectAssets("p1")) {
    if (row.apiAssetId == renamedFile.apiAssetId) {
      EXPECT_EQ(row.apiFilePath, "a.txt");
    }
  }
  const auto keepRow = projectRowAt("Keep");
  ASSERT_TRUE(keepRow);
  EXPECT_EQ(keepRow->apiName, "Keep");
  EXPECT_THAT(requestsWith("PUT"), IsEmpty());
}

}  // namespace
}  // namespace tessary::test
