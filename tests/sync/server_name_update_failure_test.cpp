// A server path whose local name is taken gets a copy name, and the server is told that name with
// an update (PUT) before anything moves on disk. When that update fails (refused, or carried out
// with its answer lost), nothing may have moved and no row may claim the new name, so the next pass
// takes the copy name cleanly: one file under it, no upload, no deletion, no second copy. Through
// the app's sync pass over a real folder, store and devservice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/sync/real_pass_fixture.h"

namespace tessary::test {
namespace {

using ::testing::IsEmpty;

enum class Change { serverRename, newServerFile };
enum class Place { scrap, project };
enum class Fault { refused, answerCut };

using Case = std::tuple<Change, Place, Fault>;

class ServerNameUpdateFailureTest : public RealPassFixture, public testing::WithParamInterface<Case> {
 protected:
  Change change() const { return std::get<0>(GetParam()); }
  Place place() const { return std::get<1>(GetParam()); }
  Fault fault() const { return std::get<2>(GetParam()); }

  std::filesystem::path folderOfFiles() const {
    return place() == Place::project ? syncDirectory / "Album" : syncDirectory;
  }

  std::set<std::string> fileNames() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folderOfFiles())) {
      if (entry.is_regular_file()) names.insert(entry.path().filename().string());
    }
    return names;
  }

  std::vector<store::CDAssetReadOnly> assetRows() {
    return place() == Place::project ? cd->loadProjectAssets("p-1") : cd->loadScraps();
  }

  std::optional<store::CDAssetReadOnly> rowOf(const std::string& assetId) {
    for (const auto& row : assetRows()) {
      if (row.apiAssetId == assetId) return row;
    }
    return std::nullopt;
  }

  void failUpdatesOf(const std::string& assetId) {
    const devservice::Route route{"PUT", place() == Place::project ? "/v0.1/projects/p-1/assets/" + assetId
                                                                    : "/v0.1/assets/" + assetId};
    if (fault() == Fault::refused) {
      service.answerWith(route, {500, R"({"message":"down"})"});
    } else {
      service.cutAnswers(route, 1);
    }
  }
};

TEST_P(ServerNameUpdateFailureTest, NothingMovesUntilTheServerTookTheCopyNameAndTheNextPassTakesItOnce) {
  std::optional<store::CDProjectReadOnly> album;
  if (place() == Place::project) album = syncedProject("p-1", "Album");
  const store::CDProjectReadOnly* project = album ? &*album : nullptr;
  // Holds the local name "a b.txt" that the server path "a:b.txt" maps to.
  const auto holder = syncedFile(project, "a b.txt", "holder");
  std::string assetId;
  std::set<std::string> namesBefore = {"a b.txt"};
  if (change() == Change::serverRename) {
    const auto renamed = syncedFile(project, "x.txt", "renamed on the server");
    assetId = *renamed.apiAssetId;
    service.changeAsset(assetId, "a:b.txt", std::nullopt);
    namesBefore.insert("x.txt");
  } else {
    assetId = seedServerAsset(project ? "p-1" : "", "a:b.txt", "renamed on the server").assetId;
  }
  failUpdatesOf(assetId);

  runPass();

  ASSERT_EQ(requestsWith("PUT").size(), 1u) << "the server was not told the copy name";
  // A refused update changed nothing; one whose answer was cut was carried out.
  EXPECT_EQ(service.findAsset(assetId)->at("filepath"), fault() == Fault::refused ? "a:b.txt" : "a b copy.txt");
  EXPECT_EQ(fileNames(), namesBefore) << "a file moved or came down before the server took its name";
  const auto row = rowOf(assetId);
  if (change() == Change::serverRename) {
    ASSERT_TRUE(row);
    EXPECT_EQ(row->apiFilePath, "x.txt");
  } else {
    EXPECT_FALSE(row) << "a row claims a name the server was not told";
  }

  service.clearFaults();
  runPass();
  runPass();

  EXPECT_EQ(fileNames(), (std::set<std::string>{"a b.txt", "a b copy.txt"}));
  EXPECT_EQ(readFile(folderOfFiles() / "a b copy.txt"), "renamed on the server");
  EXPECT_EQ(readFile(folderOfFiles() / "a b.txt"), "holder");
  EXPECT_EQ(service.findAsset(assetId)->at("filepath"), "a b copy.txt");
  EXPECT_EQ(service.findAsset(*holder.apiAssetId)->at("filepath"), "a b.txt");
  EXPECT_EQ(assetRows().size(), 2u);
  const auto after = rowOf(assetId);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->apiFilePath, "a b copy.txt");
  // A rename without new content leaves its row "Syncing"; the file's own status says "Synced".
  EXPECT_EQ(after->syncStatus, change() == Change::serverRename ? "Syncing" : "Synced");
  EXPECT_EQ(statusOf(folderOfFiles() / "a b copy.txt"), "Synced");
  EXPECT_THAT(requestsWith("POST"), IsEmpty()) << "a file was uploaded as a new asset";
  EXPECT_THAT(requestsWith("DELETE"), IsEmpty());
}

std::string caseName(const Case& testCase) {
  return std::string(std::get<0>(testCase) == Change::serverRename ? "ServerRename" : "NewServerFile") +
         (std::get<1>(testCase) == Place::scrap ? "OfAScrap" : "InAProject") +
         (std::get<2>(testCase) == Fault::refused ? "UpdateRefused" : "UpdateAnswerCut");
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerNameUpdateFailureTest,
                         testing::Combine(testing::Values(Change::serverRename, Change::newServerFile),
                                          testing::Values(Place::scrap, Place::project),
                                          testing::Values(Fault::refused, Fault::answerCut)),
                         [](const testing::TestParamInfo<Case>& info) { return caseName(info.param); });

}  // namespace
}  // namespace tessary::test
