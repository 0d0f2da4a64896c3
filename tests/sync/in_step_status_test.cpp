// The badges of items a pass finds in step, through the app's sync pass against a real folder,
// store and devservice: whatever a kill left in "StatusDict" for them, the pass leaves "Synced".
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "foundation/defaults_suite.h"
#include "foundation/file_url.h"
#include "sync/sync_status_writer.h"
#include "tests/sync/real_pass_fixture.h"

namespace tessary::test {
namespace {

using namespace std::chrono_literals;

class InStepStatusTest : public RealPassFixture {
 protected:
  // The entries a killed app left in the shared file, there before the pass's writer reads it.
  void leaveStatuses(const std::vector<std::pair<std::filesystem::path, std::string>>& entries) {
    defaults::DefaultsDictionary dictionary;
    for (const auto& [item, status] : entries) dictionary.emplace(fileUrlText(item), defaults::DefaultsValue{status});
    appGroup.set(SyncStatusWriter::kStatusDictKey, defaults::DefaultsValue{std::move(dictionary)});
  }

  // Replacing the shared file gives it a new inode.
  ino_t sharedFileInode() const {
    struct stat info {};
    return ::stat((folder.path() / "group.json").c_str(), &info) == 0 ? info.st_ino : 0;
  }

  std::vector<std::string> changeRequests() const {
    std::vector<std::string> sent;
    for (const auto& request : service.requests()) {
      if (request.method != "GET") sent.push_back(request.method + " " + request.target);
    }
    return sent;
  }
};

TEST_F(InStepStatusTest, ItemsFoundInStepAreSyncedWhateverTheirEntrySaid) {
  const auto album = syncedProject("p1", "Album");
  const auto live = syncedProject("p2", "Live");
  syncedFile(nullptr, "missing.txt", "one");
  syncedFile(nullptr, "uploading.txt", "two");
  syncedFile(&album, "mix/syncing.txt", "three");
  syncedFile(&live, "failed.txt", "four");
  leaveStatuses({
      {syncDirectory / "uploading.txt", "Uploading"},
      {syncDirectory / "Album", "Uploading"},
      {syncDirectory / "Album/mix/syncing.txt", "Syncing"},
      {syncDirectory / "Live/failed.txt", "SyncFailed"},
  });

  runPass();

  EXPECT_THAT(changeRequests(), testing::IsEmpty()) << "the items were not in step";
  for (const char* item :
       {"missing.txt", "uploading.txt", "Album", "Album/mix/syncing.txt", "Live", "Live/failed.txt"}) {
    SCOPED_TRACE(item);
    EXPECT_EQ(statusOf(syncDirectory / item), "Synced");
  }
}

TEST_F(InStepStatusTest, AnIdlePassOverAnUnchangedFolderDoesNotRewriteTheStatuses) {
  const auto album = syncedProject("p1", "Album");
  syncedFile(nullptr, "a.txt", "one");
  syncedFile(&album, "b.txt", "two");
  runPass();
  ASSERT_EQ(statusOf(syncDirectory / "Album/b.txt"), "Synced");
  const ino_t written = sharedFileInode();
  const auto updateTime = appGroup.date(SyncStatusWriter::kStatusDictUpdateTimeKey);

  clock.advance(5s);
  runPass();

  EXPECT_EQ(sharedFileInode(), written);
  EXPECT_EQ(appGroup.date(SyncStatusWriter::kStatusDictUpdateTimeKey), updateTime);
  for (const char* item : {"a.txt", "Album", "Album/b.txt"}) {
    SCOPED_TRACE(item);
    EXPECT_EQ(statusOf(syncDirectory / item), "Synced");
  }
}

}  // namespace
}  // namespace tessary::test
