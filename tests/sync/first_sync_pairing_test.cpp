// A first sync (no store rows) where a local project folder meets the server's project of the same
// name: the folder, the files and the server records pair, through the app's sync pass against a
// real folder, store and devservice. A project's file never lands at the sync folder's top.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temporary_trash.h"
#include "tests/sync/real_pass_fixture.h"

namespace tessary::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class FirstSyncPairingTest : public RealPassFixture {
 protected:
  FirstSyncPairingTest() : trash(TemporaryTrash::forThisProcess()) {}

  std::set<std::string> topLevelNames() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(syncDirectory)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // Requests that make a project or an asset on the server.
  std::vector<std::string> creations() const {
    std::vector<std::string> targets;
    for (const auto& request : requestsWith("POST")) {
      if (request.target.ends_with("/projects") || request.target.ends_with("/assets")) {
        targets.push_back(request.target);
      }
    }
    return targets;
  }

  // What every pass must leave: nothing at the sync folder's top but the project's folder, nothing
  // in the Trash, no project file taken for a scrap.
  void expectNothingMisplaced(const char* afterPass) {
    SCOPED_TRACE(afterPass);
    EXPECT_EQ(topLevelNames(), std::set<std::string>{"Faulty"});
    EXPECT_FALSE(trash.trashedItemFrom(syncDirectory / "kept.txt"));
    EXPECT_FALSE(trash.trashedItemFrom(syncDirectory / "Faulty" / "kept.txt"));
    EXPECT_FALSE(trash.trashedItemFrom(syncDirectory / "Faulty"));
    EXPECT_FALSE(logged("New server scrap"));
    EXPECT_FALSE(logged("Project asset marked as scrap"));
    EXPECT_THAT(cd->loadScraps(), IsEmpty());
  }

  void expectProjectRow(const Api::Projects::Models::Project& project) {
    const auto row = projectRowAt("Faulty");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->apiProjectId, project.projectId);
    EXPECT_EQ(row->systemFileId, fileNumberOf(syncDirectory / "Faulty"));
  }

  const TemporaryTrash& trash;
};

struct PairingCase {
  const char* name;
  // The file in the local "Faulty" folder; none for an empty folder.
  std::optional<std::string> local;
  std::string server;
  // What both sides hold once the passes are done.
  std::string synced;
};

std::ostream& operator<<(std::ostream& stream, const PairingCase& example) { return stream << example.name; }

class FirstSyncPairingCases : public FirstSyncPairingTest, public ::testing::WithParamInterface<PairingCase> {};

TEST_P(FirstSyncPairingCases, TheLocalFolderAndItsFilePairWithTheServersProjectAndAsset) {
  const PairingCase& example = GetParam();
  std::filesystem::create_directories(syncDirectory / "Faulty");
  if (example.local) diskFileAt("Faulty/kept.txt", *example.local);
  const auto project = seedServerProject("p-1", "Faulty");
  const auto asset = seedServerAsset(project.projectId, "kept.txt", example.server);

  runPass();
  expectNothingMisplaced("first pass");
  runPass();
  expectNothingMisplaced("second pass");

  EXPECT_THAT(creations(), IsEmpty());
  expectProjectRow(project);
  const auto assetRows = cd->loadProjectAssets(project.projectId);
  ASSERT_THAT(assetRows, SizeIs(1));
  EXPECT_EQ(assetRows[0].apiAssetId, asset.assetId);
  EXPECT_EQ(assetRows[0].apiFilePath, "kept.txt");
  EXPECT_EQ(assetRows[0].systemFileId, fileNumberOf(syncDirectory / "Faulty" / "kept.txt"));
  EXPECT_EQ(readFile(syncDirectory / "Faulty" / "kept.txt"), example.synced);
  EXPECT_EQ(service.assetContent(asset.assetId), example.synced);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstSyncPairingCases,
    ::testing::Values(
        // Nothing moves: the rows are made again from the two sides.
        PairingCase{"SameBytes", "kept", "kept", "kept"},
        // The local file is sent as a new version of the server's asset.
        PairingCase{"DifferentBytes", "edited here", "kept", "edited here"},
        // The server's asset arrives in the project's folder.
        PairingCase{"NoLocalFile", std::nullopt, "kept", "kept"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FirstSyncPairingTest, AFileOnlyInTheLocalFolderGoesUpIntoTheServersProjectInTheSamePass) {
  diskFileAt("Faulty/new.txt", "only here");
  const auto project = seedServerProject("p-1", "Faulty");

  runPass();

  expectNothingMisplaced("first pass");
  EXPECT_THAT(creations(), ElementsAre("/v0.1/projects/p-1/assets"));
  expectProjectRow(project);
  const auto assetRows = cd->loadProjectAssets(project.projectId);
  ASSERT_THAT(assetRows, SizeIs(1));
  EXPECT_EQ(assetRows[0].apiFilePath, "new.txt");
  ASSERT_TRUE(assetRows[0].apiAssetId);
  EXPECT_EQ(service.assetContent(*assetRows[0].apiAssetId), "only here");
}

}  // namespace
}  // namespace tessary::test
