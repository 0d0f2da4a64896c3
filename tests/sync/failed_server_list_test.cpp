// A server list that fails is never read as an empty one: nothing the client has is taken as
// deleted on the server, and nothing moves. Through the app's sync pass against a real folder,
// store and devservice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temporary_trash.h"
#include "tests/sync/real_pass_fixture.h"

namespace tessary::test {
namespace {

using ::testing::IsEmpty;

class FailedServerListTest : public RealPassFixture {
 protected:
  FailedServerListTest() : trash(TemporaryTrash::forThisProcess()) {}

  // Each row of the store: its place, asset id and status.
  std::vector<std::string> rows() {
    std::vector<std::string> lines;
    for (const auto& row : cd->loadProjects()) {
      lines.push_back(row.filePath.value_or("?") + " " + row.apiProjectId.value_or("?") + " " +
                      row.syncStatus.value_or("?"));
      for (const auto& asset : cd->loadProjectAssets(row.apiProjectId.value_or(""))) {
        lines.push_back(row.filePath.value_or("?") + "/" + asset.apiFilePath.value_or("?") + " " +
                        asset.apiAssetId.value_or("?") + " " + asset.syncStatus.value_or("?"));
      }
    }
    for (const auto& scrap : cd->loadScraps()) {
      lines.push_back(scrap.apiFilePath.value_or("?") + " " + scrap.apiAssetId.value_or("?") + " " +
                      scrap.syncStatus.value_or("?"));
    }
    return lines;
  }

  // The requests that are no list: downloads, uploads, renames and deletions.
  std::vector<std::string> requestsBeyondTheLists() const {
    std::vector<std::string> beyond;
    for (const auto& request : service.requests()) {
      const bool list = request.method == "GET" && request.target.starts_with("/v0.1/");
      if (!list) beyond.push_back(request.method + " " + request.target);
    }
    return beyond;
  }

  const TemporaryTrash& trash;
};

TEST_F(FailedServerListTest, NothingTheClientHasIsTakenAsDeletedOnTheServer) {
  const auto project = syncedProject("p-1", "Album");
  const auto scrap = syncedFile(nullptr, "memo.txt", "memo");
  const auto asset = syncedFile(&project, "song.wav", "song");
  const std::vector<std::string> synced = rows();
  ASSERT_EQ(synced.size(), 3u);

  const struct {
    const char* name;
    devservice::Route route;
  } cases[] = {
      {"the scrap list", {"GET", "/v0.1/assets"}},
      {"the project list", {"GET", "/v0.1/projects"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.clearRequests();
    service.answerWith(c.route, {.status = 500});

    EXPECT_TRUE(runPass().hadTransientFailure);
    service.clearFaults();

    EXPECT_EQ(rows(), synced);
    EXPECT_EQ(readFile(syncDirectory / "memo.txt"), "memo");
    EXPECT_EQ(readFile(syncDirectory / "Album/song.wav"), "song");
    EXPECT_FALSE(trash.trashedItemFrom(syncDirectory / "memo.txt"));
    EXPECT_FALSE(trash.trashedItemFrom(syncDirectory / "Album/song.wav"));
    EXPECT_FALSE(trash.trashedItemFrom(syncDirectory / "Album"));
    EXPECT_THAT(requestsBeyondTheLists(), IsEmpty());
    EXPECT_FALSE(pausedByPass);
  }

  // The next pass, with the lists answered, finds everything in step.
  service.clearRequests();
  EXPECT_FALSE(runPass().hadTransientFailure);
  EXPECT_EQ(rows(), synced);
  EXPECT_THAT(requestsBeyondTheLists(), IsEmpty());
  EXPECT_EQ(service.findAsset(*scrap.apiAssetId)->at("filepath"), "memo.txt");
  EXPECT_EQ(service.findAsset(*asset.apiAssetId)->at("filepath"), "song.wav");
}

}  // namespace
}  // namespace tessary::test
