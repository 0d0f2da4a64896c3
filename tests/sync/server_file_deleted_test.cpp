// A server deletion carried to the disk by the real change: the file goes to a private Trash, the
// row goes from the real store; the devservice plays the server.
#include "sync/changes/server_file_deleted.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "api/assets.h"
#include "api/project_assets.h"
#include "platform/trash/trash.h"
#include "store/cd_asset.h"
#include "tests/support/scratch_file_system.h"
#include "tests/support/temporary_trash.h"
#include "tests/support/without_privileged_file_access.h"
#include "tests/sync/download_fixture.h"

namespace tessary::test {
namespace {

using ::testing::IsEmpty;
using platform::trash::TrashError;

namespace fs = std::filesystem;

// A folder everyone may list and enter, but no one but root may change.
constexpr auto kReadOnlyFolder = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;

// Checks that when a synced file's asset is deleted on the server, the change moves the file to
// the Trash and drops its store row, and that if the move fails, both the file and the row stay.
// The fixture uses the TemporaryTrash for this process, so trashed files can be found and read
// back. deleteOnServer picks the project or the scrap endpoint based on the row, and
// detectedDeletion expects detection to yield exactly one ServerFileDeleted. The failure cases
// make the move impossible with folder permissions and without privileged file access, or use a
// volume that has no Trash.
class ServerFileDeletedTest : public DownloadFixture {
 protected:
  ServerFileDeletedTest() : trash(TemporaryTrash::forThisProcess()) {}

  void deleteOnServer(const store::CDAssetReadOnly& row) {
    if (row.apiProjectId) {
      // A row with a project id is deleted through the project endpoint; without one it is deleted
      // as a scrap.
      Api::ProjectAssets::delete_(*api, *row.apiAssetId, *row.apiProjectId);
    } else {
      Api::Assets::delete_(*api, *row.apiAssetId);
    }
  }

  std::shared_ptr<ServerFileDeleted> detectedDeletion() {
    const auto changes = detectChanges();
    EXPECT_EQ(changes.size(), 1u);
    // Returning nullptr on the wrong count lets the caller's ASSERT_NE end the test without
    // dereferencing anything.
    if (changes.size() != 1) return nullptr;
    auto change = std::dynamic_pointer_cast<ServerFileDeleted>(changes[0]);
    EXPECT_NE(change, nullptr) << changes[0]->logDescription();
    return change;
  }

  const TemporaryTrash& trash;
};

TEST_F(ServerFileDeletedTest, TheFileGoesToTheTrashWhereItsBytesCanBeRecoveredAndTheRowGoes) {
  const auto project = syncedProject("p-1", "Album");
  const struct {
    std::string name;
    const store::CDProjectReadOnly* project;
    std::string filepath;
    std::string rootRelativePath;
  } cases[] = {
      {"scrap", nullptr, "a.txt", "a.txt"},
      {"project asset", &project, "sub/b.txt", "Album/sub/b.txt"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Each case gets its own content, so the bytes read back from the Trash prove which file went
    // there.
    const std::string content = "the only copy of " + testCase.name;
    const auto row = syncedFile(testCase.project, testCase.filepath, content);
    const auto file = syncDirectory / testCase.rootRelativePath;
    deleteOnServer(row);

    const auto change = detectedDeletion();
    ASSERT_NE(change, nullptr);
    // The log description uses the path relative to the sync folder, which includes the project
    // folder for project assets.
    EXPECT_EQ(change->logDescription(), "Deleted server file: " + testCase.rootRelativePath);
    // The captured store lines are cleared so the count below covers only this change.
    capture.belowMinimum().clear();
    EXPECT_TRUE(carryOut(*change));

    // symlink_status is used so that even a dangling link left at the path would count as still
    // present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    const auto trashed = trash.trashedItemFrom(file);
    ASSERT_TRUE(trashed) << "the file went to the Trash, not away for good";
    EXPECT_EQ(readFile(*trashed), content);
    EXPECT_FALSE(rowOf(*row.apiAssetId, row.apiProjectId));
    const auto storeLines = capture.belowMinimum().texts("core data");
    // Removing the row should produce exactly one store update line.
    EXPECT_EQ(std::count(storeLines.begin(), storeLines.end(), "Updating asset in database"), 1);
    EXPECT_THAT(detectChanges(), IsEmpty());
  }
}

TEST_F(ServerFileDeletedTest, AFileThatCannotBeMovedKeepsItsRowAndTheNextPassTriesAgain) {
  const auto project = syncedProject("p-1", "Album");
  const auto row = syncedFile(&project, "a.txt", "kept");
  const auto file = syncDirectory / "Album/a.txt";
  deleteOnServer(row);
  for (const auto& above : {folder.path(), syncDirectory}) {
    // Read and enter permission is added for everyone above the project folder, and the owner's
    // existing permissions stay.
    fs::permissions(above, kReadOnlyFolder, fs::perm_options::add);
  }
  const auto locked = syncDirectory / "Album";
  // The project folder is set exactly to read-only, which removes the owner's write permission so
  // the file cannot be moved out of it.
  fs::permissions(locked, kReadOnlyFolder);

  const auto change = detectedDeletion();
  ASSERT_NE(change, nullptr);
  {
    // Inside this scope the process loses the privilege that would let it ignore folder
    // permissions; the assert makes sure that actually happened.
    WithoutPrivilegedFileAccess unprivileged;
    ASSERT_TRUE(unprivileged.effective());
    EXPECT_TRUE(failsWith<TrashError>(*change));
  }

  EXPECT_EQ(readFile(file), "kept");
  // The row is kept and marked "SyncFailed", and the status lookup for the file shows the same.
  EXPECT_EQ(rowOf(*row.apiAssetId, "p-1")->syncStatus, "SyncFailed");
  EXPECT_EQ(statusOf(file), "SyncFailed");

  // Once the owner can write again, the next pass detects the deletion again and carries it out.
  fs::permissions(locked, fs::perms::owner_all, fs::perm_options::add);
  EXPECT_THAT(runPass(), IsEmpty());
  EXPECT_FALSE(fs::exists(file));
  const auto trashed = trash.trashedItemFrom(file);
  ASSERT_TRUE(trashed);
  EXPECT_EQ(readFile(*trashed), "kept");
  EXPECT_FALSE(rowOf(*row.apiAssetId, "p-1"));
}

// A volume whose top the user may not change can have no Trash: the file is not removed for good
// in its place.
TEST_F(ServerFileDeletedTest, OnAVolumeWithoutATrashTheFileIsKept) {
  std::string whyNot;
  const auto volume = ScratchFileSystem::tmpfs(whyNot);
  // The test is skipped, with the reason shown, when no scratch tmpfs volume can be made.
  if (!volume) GTEST_SKIP() << whyNot;
  const auto ownSyncDirectory = volume->path() / "Tessary";
  fs::create_directories(ownSyncDirectory);
  const auto file = writeFile(ownSyncDirectory / "a.txt", "stays");
  // The sync folder and the file are given to another owner id, apart from the test's own.
  ASSERT_EQ(::chown(ownSyncDirectory.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  // The volume's top and its parent become 0755: readable and enterable, but not writable by
  // anyone except the owner.
  ASSERT_EQ(::chmod(volume->path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(volume->path().parent_path().c_str(), 0755), 0);
  const auto row = cd->createAsset([&](store::CDAsset& assetRow) {
    assetRow.apiAssetId = "gone";
    assetRow.apiFilePath = "a.txt";
    assetRow.syncStatus = "Synced";
    assetRow.systemFileId = fileNumberOf(file);
  });
  // The change is built from a hand-made DiskItem and row, without going through detection or the
  // server.
  ServerFileDeleted change(cd, DiskItem(ownSyncDirectory, "a.txt", false, fileNumberOf(file), clock.now()), row,
                           ResolutionPriority::assets, changeServices());

  {
    WithoutPrivilegedFileAccess unprivileged;
    ASSERT_TRUE(unprivileged.effective());
    try {
      change.resolve();
      ADD_FAILURE() << "the file went to a Trash that cannot exist";
    } catch (const TrashError& error) {
      // The error has to report that no Trash is available, not some other trash failure.
      EXPECT_EQ(error.reason(), TrashError::Reason::noTrashAvailable) << error.what();
      change.recordFailure(std::current_exception());
    }
  }

  EXPECT_EQ(readFile(file), "stays");
  // The single row is marked "SyncFailed" and the file keeps its bytes.
  EXPECT_EQ(rowsOf().at(0).syncStatus, "SyncFailed");
  EXPECT_EQ(statusOf(file), "SyncFailed");
}

}  // namespace
}  // namespace tessary::test
