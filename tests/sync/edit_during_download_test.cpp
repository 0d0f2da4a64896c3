// A new server version downloaded while the user edits the file, through the app's sync pass against
// a real folder, store and devservice: the service holds the file's answer until the edit is saved.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "api/download.h"
#include "tests/support/wait_for.h"
#include "tests/sync/real_pass_fixture.h"

namespace tessary::test {
namespace {

using ::testing::IsEmpty;

class EditDuringDownloadTest : public RealPassFixture {
 protected:
  // Runs a pass whose file download the service holds until `meanwhile` has run; false when the
  // pass downloaded nothing.
  bool runPassWhileTheDownloadIsHeld(const std::function<void()>& meanwhile) {
    const auto gate = service.holdAnswers({"GET", "/files/*"});
    auto user = std::async(std::launch::async, [&] {
      const bool held = gate->awaitWaiting(1, kGenerousTimeout);
      if (held) meanwhile();
      gate->release();
      return held;
    });
    runPass();
    const bool held = user.get();
    service.clearFaults();
    return held;
  }

  std::optional<store::CDAssetReadOnly> rowOf(const std::string& assetId, const std::optional<std::string>& projectId) {
    for (const auto& row : projectId ? cd->loadProjectAssets(*projectId) : cd->loadScraps()) {
      if (row.apiAssetId == assetId) return row;
    }
    return std::nullopt;
  }

  std::vector<std::string> downloadLeftovers() const {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(syncDirectory)) {
      if (Api::Download::isTemporaryName(entry.path().filename().string())) left.push_back(entry.path());
    }
    return left;
  }

  std::int64_t serverVersion(const std::string& assetId) const {
    return (*service.findAsset(assetId))["currentVersion"].get<std::int64_t>();
  }
};

TEST_F(EditDuringDownloadTest, AnEditSavedDuringTheDownloadStaysAndGoesUpAsTheNextVersion) {
  const auto project = syncedProject("p-1", "Album");
  const auto sideFolder = folder.path() / "side";
  struct Case {
    std::string name;
    bool inProject;
    // What the user saves while the download runs; none: the file stays untouched.
    std::optional<std::string> edit;
    // Saved as a new file renamed over the old one (a new file number), as many editors save.
    bool savedAsNewFile;
  };
  const Case cases[] = {
      {"untouched file", false, std::nullopt, false},
      {"edited in place, another size", false, "my edit, longer than the first", false},
      {"edited in place, same size", true, "FIRST", false},
      {"saved as a new file over it", true, "saved anew", true},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "take" + std::to_string(++round) + ".txt";
    const auto row = syncedFile(c.inProject ? &project : nullptr, name, "first");
    const std::string assetId = *row.apiAssetId;
    const auto file = syncDirectory / ((c.inProject ? "Album/" : "") + name);
    service.changeAsset(assetId, std::nullopt, "server version two");
    clock.advance(std::chrono::minutes(1));

    ASSERT_TRUE(runPassWhileTheDownloadIsHeld([&] {
      if (!c.edit) return;
      const auto saved = c.savedAsNewFile ? sideFolder / name : file;
      writeFile(saved, *c.edit);
      setModificationTime(saved, clock.now() + std::chrono::seconds(30));
      if (c.savedAsNewFile) std::filesystem::rename(saved, file);
    }));
    EXPECT_THAT(downloadLeftovers(), IsEmpty());

    if (!c.edit) {
      EXPECT_EQ(readFile(file), "server version two");
      const auto after = *rowOf(assetId, row.apiProjectId);
      EXPECT_EQ(after.apiCurrentVersion, 2);
      EXPECT_EQ(after.syncStatus, "Synced");
      EXPECT_EQ(after.systemFileId, fileNumberOf(file));
      EXPECT_EQ(statusOf(file), "Synced");
      continue;
    }

    EXPECT_EQ(readFile(file), *c.edit) << "the download replaced the edit";
    const auto failed = *rowOf(assetId, row.apiProjectId);
    EXPECT_EQ(failed.apiCurrentVersion, 1) << "the row claims the version that never reached the disk";
    EXPECT_EQ(failed.apiOriginalHash, row.apiOriginalHash);
    EXPECT_EQ(failed.syncStatus, "SyncFailed");
    EXPECT_EQ(statusOf(file), "SyncFailed");
    EXPECT_TRUE(logged("The file changed on disk during the download and was kept"));
    EXPECT_EQ(service.assetContent(assetId), "server version two");

    // The next pass sends the edit as a new version; the server's version stays in the history
    // before it.
    service.clearRequests();
    runPass();
    EXPECT_EQ(readFile(file), *c.edit);
    EXPECT_EQ(service.assetContent(assetId), *c.edit);
    EXPECT_EQ(serverVersion(assetId), 3);
    const auto sent = *rowOf(assetId, row.apiProjectId);
    EXPECT_EQ(sent.apiCurrentVersion, 3);
    EXPECT_EQ(sent.syncStatus, "Synced");
    EXPECT_EQ(statusOf(file), "Synced");
    const std::string versions = c.inProject ? "/v0.1/projects/p-1/assets/" + assetId + "/versions"
                                             : "/v0.1/assets/" + assetId + "/versions";
    const auto posts = requestsWith("POST");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].target, versions);

    service.clearRequests();
    runPass();
    EXPECT_THAT(requestsWith("POST"), IsEmpty()) << "the edit went up twice";
    EXPECT_EQ(readFile(file), *c.edit);
  }
}

}  // namespace
}  // namespace tessary::test
