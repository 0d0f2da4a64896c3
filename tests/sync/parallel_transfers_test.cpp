// Uploads and downloads resolved side by side by the app's sync pass, against a real folder, store
// and devservice: the service holds the transfers' answers until as many as the pass may run at
// once wait, so the overlap is forced, never raced.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/wait_for.h"
#include "tests/sync/real_pass_fixture.h"

namespace tessary::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAre;

class ParallelTransfersTest : public RealPassFixture {
 protected:
  // Runs a pass while the service holds the answers of `routes`; answers how many requests waited at
  // once when `count` of them did, before all were let go (0: never that many).
  std::size_t runPassHolding(const std::vector<devservice::Route>& routes, std::size_t count) {
    std::vector<std::shared_ptr<devservice::AnswerGate>> gates;
    for (const auto& route : routes) gates.push_back(service.holdAnswers(route));
    const auto waiting = [&] {
      std::size_t total = 0;
      for (const auto& gate : gates) total += gate->waiting();
      return total;
    };
    auto watcher = std::async(std::launch::async, [&] {
      const bool reached = waitFor([&] { return waiting() >= count; });
      const std::size_t seen = reached ? waiting() : 0;
      for (const auto& gate : gates) gate->release();
      return seen;
    });
    runPass();
    const std::size_t seen = watcher.get();
    service.clearFaults();
    return seen;
  }

  // Six new files on the server and six on disk, half of each in the project "Album", half scraps.
  void newFilesOnBothSides() {
    syncedProject("p-1", "Album");
    for (const std::string n : {"1", "2", "3"}) {
      service.seedAsset({.ownerId = "user-1", .projectId = "p-1", .assetId = "song-" + n,
                         .filepath = "song " + n + ".wav", .content = "song content " + n});
      service.seedAsset({.ownerId = "user-1", .assetId = "memo-" + n, .filepath = "memo " + n + ".txt",
                         .content = "memo content " + n});
      diskFileAt("Album/take " + n + ".wav", "take content " + n);
      diskFileAt("note " + n + ".txt", "note content " + n);
    }
  }

  // One line per row: its place, the row, the file at its place and the server's asset it names.
  std::vector<std::string> endState() {
    std::vector<std::string> lines;
    auto rows = cd->loadScraps();
    for (auto& row : cd->loadProjectAssets("p-1")) rows.push_back(std::move(row));
    for (const auto& row : rows) {
      const auto file = syncDirectory / (row.apiProjectId ? "Album" : "") / row.apiFilePath.value_or("?");
      const auto server = row.apiAssetId ? service.findAsset(*row.apiAssetId) : std::nullopt;
      const bool inStep = server && (*server)["filepath"] == row.apiFilePath.value_or("") &&
                          (*server)["currentVersion"] == row.apiCurrentVersion &&
                          (*server)["originalHash"] == row.apiOriginalHash.value_or("") &&
                          service.assetContent(*row.apiAssetId) == readFile(file);
      lines.push_back(std::string(row.apiProjectId ? "Album/" : "") + row.apiFilePath.value_or("?") + ": " +
                      readFile(file) + ", row " + row.syncStatus.value_or("?") +
                      (row.systemFileId == fileNumberOf(file) ? " with the file's number" : " without it") +
                      ", badge " + statusOf(file).value_or("none") +
                      (inStep ? ", server in step" : ", server differs"));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  static std::vector<std::string> expectedEndState() {
    std::vector<std::string> lines;
    for (const std::string n : {"1", "2", "3"}) {
      for (const auto& [place, content] : {std::pair{"Album/song " + n + ".wav", "song content " + n},
                                           std::pair{"memo " + n + ".txt", "memo content " + n},
                                           std::pair{"Album/take " + n + ".wav", "take content " + n},
                                           std::pair{"note " + n + ".txt", "note content " + n}}) {
        lines.push_back(place + ": " + content +
                        ", row Synced with the file's number, badge Synced, server in step");
      }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  static const inline std::vector<devservice::Route> kTransfers = {{"GET", "/files/*"}, {"POST", "/v0.1/*"}};
};

TEST_F(ParallelTransfersTest, AFirstSyncRunsFourTransfersAtOnceAndEndsAsOneAtATimeDoes) {
  newFilesOnBothSides();

  EXPECT_EQ(runPassHolding(kTransfers, 4), 4u) << "four transfers were not in flight at once";

  EXPECT_THAT(endState(), ElementsAreArray(expectedEndState()));
  EXPECT_EQ(requestsWith("POST").size(), 6u);
  EXPECT_EQ(statusOf(syncDirectory / "Album"), "Synced");

  // Nothing is left to do.
  service.clearRequests();
  runPass();
  EXPECT_THAT(requestsWith("POST"), ::testing::IsEmpty());
  EXPECT_THAT(requestsWith("PUT"), ::testing::IsEmpty());
  EXPECT_EQ(endState(), expectedEndState());
}

TEST_F(ParallelTransfersTest, AFirstSyncOneTransferAtATimeEndsTheSame) {
  parallelTransfers = 1;
  newFilesOnBothSides();

  runPass();

  EXPECT_THAT(endState(), ElementsAreArray(expectedEndState()));
  EXPECT_EQ(requestsWith("POST").size(), 6u);
  EXPECT_EQ(statusOf(syncDirectory / "Album"), "Synced");
}

// Uploads that the full storage refuses while they run side by side: each is recorded, and the
// user is told once.
TEST_F(ParallelTransfersTest, UploadsRefusedTogetherForStorageShowTheAlertOnce) {
  service.setStorageLimit("user-1", 4);
  std::vector<std::filesystem::path> files;
  for (const std::string n : {"1", "2", "3", "4", "5", "6"}) {
    files.push_back(diskFileAt("note " + n + ".txt", "more than four bytes"));
  }

  EXPECT_EQ(runPassHolding({{"POST", "/v0.1/*"}}, 4), 4u) << "four uploads were not in flight at once";

  EXPECT_EQ(requestsWith("POST").size(), 6u);
  for (const auto& file : files) EXPECT_EQ(statusOf(file), "FailedOverStorageLimit") << file;
  EXPECT_THAT(cd->loadScraps(), ::testing::IsEmpty());
  EXPECT_EQ(alertRunner.shown.size(), 1u);
  EXPECT_THAT(alertActions.actions, ElementsAre("pause"));
}

// Server paths that map to one local name ("a:b c" and "a b:c" are both "a b c" here) and are
// downloaded side by side: each picks its name while the other's server rename is still on its
// way, and no row holds either name yet.
TEST_F(ParallelTransfersTest, ServerFilesThatMapToOneLocalNameGetNamesOfTheirOwn) {
  syncedProject("p-1", "Album");
  service.seedAsset({.ownerId = "user-1", .projectId = "p-1", .assetId = "first", .filepath = "a:b c",
                     .content = "first content"});
  service.seedAsset({.ownerId = "user-1", .projectId = "p-1", .assetId = "second", .filepath = "a b:c",
                     .content = "second content"});
  service.seedAsset({.ownerId = "user-1", .assetId = "third", .filepath = "x:y z", .content = "third content"});
  service.seedAsset({.ownerId = "user-1", .assetId = "fourth", .filepath = "x y:z", .content = "fourth content"});
  // A file the client has, renamed on the server with a new version, and a new one, that both map to
  // "m n o".
  const auto renamed = syncedFile(nullptr, "old name", "fifth content");
  service.changeAsset(*renamed.apiAssetId, "m:n o", "fifth content, second version");
  service.seedAsset({.ownerId = "user-1", .assetId = "sixth", .filepath = "m n:o", .content = "sixth content"});

  // Every mapped name is sent to the server before its row takes it: the renames wait together, all
  // names picked.
  ASSERT_EQ(runPassHolding({{"PUT", "/v0.1/*"}}, 4), 4u) << "the downloads did not pick their names side by side";

  std::vector<std::string> names;
  for (const auto& [projectId, assetIds] :
       {std::pair{std::optional<std::string>("p-1"), std::vector<std::string>{"first", "second"}},
        std::pair{std::optional<std::string>(),
                  std::vector<std::string>{"third", "fourth", *renamed.apiAssetId, "sixth"}}}) {
    const auto rows = projectId ? cd->loadProjectAssets(*projectId) : cd->loadScraps();
    std::vector<std::string> rowIds;
    for (const auto& row : rows) rowIds.push_back(row.apiAssetId.value_or(""));
    ASSERT_THAT(rowIds, ::testing::UnorderedElementsAreArray(assetIds));
    for (const auto& row : rows) {
      SCOPED_TRACE(*row.apiAssetId);
      const auto file = syncDirectory / (projectId ? "Album" : "") / *row.apiFilePath;
      EXPECT_EQ(readFile(file), service.assetContent(*row.apiAssetId)) << "two rows share one file";
      EXPECT_EQ(row.systemFileId, fileNumberOf(file));
      EXPECT_EQ(row.syncStatus, "Synced");
      EXPECT_EQ((*service.findAsset(*row.apiAssetId))["filepath"], *row.apiFilePath);
      names.push_back((projectId ? "Album/" : "") + *row.apiFilePath);
    }
  }
  EXPECT_THAT(names, UnorderedElementsAre("Album/a b c", "Album/a b c copy", "x y z", "x y z copy", "m n o",
                                          "m n o copy"));
}

}  // namespace
}  // namespace tessary::test
