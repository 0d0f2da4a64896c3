// A server rename or new version of a synced file carried to the disk by the real change: the real
// pass's detection, a real sync folder, the real store and the devservice as the server.
#include "sync/changes/server_file_modified.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/asset_requests.h"
#include "api/assets.h"
#include "api/multipart_file.h"
#include "api/project_assets.h"
#include "api/safe_relative_path.h"
#include "platform/http/transport_error.h"
#include "store/cd_asset.h"
#include "store/cd_project.h"
#include "sync/sync_date.h"
#include "tests/support/without_privileged_file_access.h"
#include "tests/sync/download_fixture.h"

namespace tessary::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace fs = std::filesystem;

// A folder everyone may list and enter, but no one but root may change.
constexpr auto kReadOnlyFolder = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;

// Checks that a server rename or new version of a synced file, or both together, is carried to the
// disk and the store by ServerFileModified. The fixture makes the server-side edits as another
// device would (renameOnServer, newVersionOnServer), can set up a project whose local folder name
// differs from its server name, and expects detection to yield exactly one ServerFileModified.
// modeOf and fileDownloads let the tests confirm that the file mode is kept and tell a plain move
// apart from a download. The failure cases cover cut transfers, hostile server paths and a move
// blocked by folder permissions, each followed by a check that the next pass succeeds.
class ServerFileModifiedTest : public DownloadFixture {
 protected:
  // A project whose folder here has another name than the project on the server.
  store::CDProjectReadOnly projectInFolder(const std::string& projectId, const std::string& serverName,
                                           const std::string& folderName) {
    // The server knows the project as serverName, while its folder and row use folderName.
    seedServerProject(projectId, serverName);
    fs::create_directories(syncDirectory / folderName);
    return cd->createProject([&](store::CDProject& row) {
      row.apiName = serverName;
      row.apiProjectId = projectId;
      row.filePath = folderName;
      row.syncStatus = "Synced";
      // The row carries the folder's file number, like a project that has already been synced.
      row.systemFileId = fileNumberOf(syncDirectory / folderName);
    });
  }

  // Another device renames the asset on the server.
  void renameOnServer(const store::CDAssetReadOnly& row, const std::string& filepath) {
    const Api::Assets::Models::UpdateAssetRequest request{.filepath = filepath};
    // A row with a project id goes through the project endpoint; without one it goes through the
    // scrap endpoint.
    if (row.apiProjectId) {
      Api::ProjectAssets::update(*api, *row.apiAssetId, *row.apiProjectId, request);
    } else {
      Api::Assets::update(*api, *row.apiAssetId, request);
    }
  }

  // Another device sends a new version.
  void newVersionOnServer(const store::CDAssetReadOnly& row, const std::string& content) {
    // The bytes for the new version are written to an "upload" folder and sent from there.
    const auto upload = writeFile(folder.path() / "upload" / "version", content);
    const Api::Assets::Models::CreateVersionRequest request{.file = Api::Assets::Models::MultipartFile::fromFile(upload)};
    if (row.apiProjectId) {
      Api::ProjectAssets::createVersion(*api, *row.apiAssetId, *row.apiProjectId, request);
    } else {
      Api::Assets::createVersion(*api, *row.apiAssetId, request);
    }
  }

  std::shared_ptr<ServerFileModified> detectedModification() {
    const auto changes = detectChanges();
    EXPECT_EQ(changes.size(), 1u);
    // Returning nullptr on the wrong count lets the caller's ASSERT_NE end the test without
    // dereferencing anything.
    if (changes.size() != 1) return nullptr;
    auto change = std::dynamic_pointer_cast<ServerFileModified>(changes[0]);
    EXPECT_NE(change, nullptr) << changes[0]->logDescription();
    return change;
  }

  static mode_t modeOf(const fs::path& file) {
    struct stat status {};
    ::stat(file.c_str(), &status);
    // Masking with 07777 keeps only the permission bits plus setuid, setgid and sticky. If stat
    // fails, the zeroed struct gives 0.
    return status.st_mode & 07777;
  }

  std::vector<std::string> fileDownloads() const {
    std::vector<std::string> gets;
    for (const auto& request : service.requests()) {
      // Only GETs under /files/ are counted: these carry file bodies, so a rename alone should add
      // none.
      if (request.method == "GET" && request.target.starts_with("/files/")) gets.push_back(request.target);
    }
    return gets;
  }
};

TEST_F(ServerFileModifiedTest, NewContentReplacesTheBytesInPlaceAndKeepsTheFilesMode) {
  const auto project = syncedProject("p-1", "Album");
  const struct {
    std::string name;
    const store::CDProjectReadOnly* project;
    std::string filepath;
    std::string event;
  } cases[] = {
      {"project asset", &project, "sub/a.txt", "Downloaded project asset version"},
      {"scrap", nullptr, "a.txt", "Downloaded scrap version"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const auto row = syncedFile(testCase.project, testCase.filepath, "version one");
    const auto file = syncDirectory / ((testCase.project ? "Album/" : "") + testCase.filepath);
    // The file is set to 0640 before the new version arrives, so the check below shows the mode
    // was kept and not reset.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    newVersionOnServer(row, "version two, longer");
    // Moving the clock forward makes the lastSyncDate check prove the row was stamped at download
    // time.
    clock.advance(std::chrono::minutes(1));
    // The server record is read before the change runs so the hash in the row can be compared with
    // it.
    const auto server = *service.findAsset(*row.apiAssetId);
    service.clearRequests();

    const auto change = detectedModification();
    ASSERT_NE(change, nullptr);
    // Detection reports new content only, not a rename.
    EXPECT_EQ(change->type, (ModificationType{.content = true, .filename = false}));
    EXPECT_TRUE(carryOut(*change));

    EXPECT_EQ(readFile(file), "version two, longer");
    // 0640 is owner read and write plus group read, exactly as set above.
    EXPECT_EQ(modeOf(file), 0640u);
    EXPECT_THAT(changeRequests(), IsEmpty());
    const auto after = *rowOf(*row.apiAssetId, row.apiProjectId);
    EXPECT_EQ(after.apiCurrentVersion, 2);
    EXPECT_EQ(after.apiOriginalHash, server["originalHash"].get<std::string>());
    EXPECT_EQ(after.apiFilePath, testCase.filepath);
    EXPECT_EQ(after.systemFileId, fileNumberOf(file));
    // The file number changes because the downloaded file replaced the old one instead of being
    // written into it.
    EXPECT_NE(after.systemFileId, row.systemFileId) << "a new file took the old one's place";
    EXPECT_EQ(after.lastSyncDate, formatSyncDate(clock.now()));
    EXPECT_EQ(after.syncStatus, "Synced");
    EXPECT_EQ(statusOf(file), "Synced");
    const nlohmann::json projectId = row.apiProjectId ? nlohmann::json(*row.apiProjectId) : nlohmann::json();
    ASSERT_FALSE(analytics.events().empty());
    // The last analytics event names the asset and version 2; scraps log a JSON null projectId.
    EXPECT_EQ(analytics.events().back(),
              (RecordingAnalytics::Event{testCase.event,
                                         {{"projectId", projectId}, {"assetId", *row.apiAssetId}, {"version", 2}}}));
    EXPECT_THAT(downloadLeftovers(), IsEmpty());
    EXPECT_THAT(detectChanges(), IsEmpty());
  }
}

// Beside other transfers, a new version's download hands its transfer slot on once its bytes are
// here.
TEST_F(ServerFileModifiedTest, ADownloadGivesItsTransferSlotBackOnceItsBytesArrive) {
  const auto row = syncedFile(nullptr, "a.txt", "version one");
  newVersionOnServer(row, "version two");
  clock.advance(std::chrono::minutes(1));
  const auto change = detectedModification();
  ASSERT_NE(change, nullptr);
  TransferSlots slots(1);
  TransferSlots::Slot slot = slots.take(0);

  change->resolveHolding(slot);

  // After the new version's bytes have arrived, the slot is no longer held.
  EXPECT_FALSE(slot.held());
  EXPECT_EQ(readFile(syncDirectory / "a.txt"), "version two");
}

TEST_F(ServerFileModifiedTest, ARenameMovesTheFileWithinTheFolderItLiesIn) {
  // The server calls the project "Server Name", but its folder here is "Local Folder"; renames
  // should stay inside that folder.
  const auto project = projectInFolder("p-1", "Server Name", "Local Folder");
  const struct {
    std::string name;
    std::string serverPath;
    std::string localPath;
    // The name the server asset ends with when the change had to pick another.
    std::optional<std::string> renamedTo;
    bool newContent;
    // A local file without a row appears at the server's new path once the change was detected.
    bool takenOnDisk;
  } cases[] = {
      {"rename", "sub/b1.txt", "sub/b1.txt", std::nullopt, false, false},
      {"rename with a colon", "x:2.txt", "x 2.txt", "x 2.txt", false, false},
      {"rename onto a name taken on disk", "taken.txt", "taken copy.txt", "taken copy.txt", false, true},
      {"rename and new content", "b4.txt", "b4.txt", std::nullopt, true, false},
  };
  const auto untracked = syncDirectory / "Local Folder/taken.txt";
  int round = 0;
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const std::string oldPath = "a" + std::to_string(++round) + ".txt";
    const auto row = syncedFile(&project, oldPath, "content");
    const auto oldFile = syncDirectory / "Local Folder" / oldPath;
    renameOnServer(row, testCase.serverPath);
    if (testCase.newContent) newVersionOnServer(row, "new content");
    service.clearRequests();

    const auto change = detectedModification();
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->type, (ModificationType{.content = testCase.newContent, .filename = true}));
    // The untracked file is written after detection, so the change only finds it while it is being
    // carried out. 17 bytes keeps what follows the NUL.
    if (testCase.takenOnDisk) writeFile(untracked, std::string("untracked \0 bytes", 17));
    EXPECT_TRUE(carryOut(*change));

    const auto newFile = syncDirectory / "Local Folder" / testCase.localPath;
    EXPECT_FALSE(fs::exists(oldFile));
    EXPECT_EQ(readFile(newFile), testCase.newContent ? "new content" : "content");
    EXPECT_FALSE(fs::exists(syncDirectory / "Server Name")) << "the file stays in its project's folder";
    if (testCase.takenOnDisk) {
      EXPECT_EQ(readFile(untracked), std::string("untracked \0 bytes", 17)) << "the local file survives byte for byte";
      // The untracked file is removed so the detection check at the end of the round does not pick
      // it up as a new local file.
      fs::remove(untracked);
    }
    if (testCase.renamedTo) {
      EXPECT_THAT(changeRequests(), ElementsAre("PUT /v0.1/projects/p-1/assets/" + *row.apiAssetId +
                                                R"( {"filepath":")" + *testCase.renamedTo + R"("})"));
    } else {
      EXPECT_THAT(changeRequests(), IsEmpty());
    }
    const auto after = *rowOf(*row.apiAssetId, "p-1");
    EXPECT_EQ(after.apiFilePath, testCase.localPath);
    EXPECT_EQ((*service.findAsset(*row.apiAssetId))["filepath"], testCase.localPath);
    EXPECT_EQ(statusOf(newFile), "Synced");
    if (testCase.newContent) {
      // When the content changed, exactly one file body is downloaded, and the row takes the new
      // file's number.
      EXPECT_EQ(fileDownloads().size(), 1u);
      EXPECT_EQ(after.syncStatus, "Synced");
      EXPECT_EQ(after.systemFileId, fileNumberOf(newFile));
    } else {
      EXPECT_THAT(fileDownloads(), IsEmpty()) << "a move downloads nothing";
      // A move alone keeps the file, its number and the row's last sync.
      EXPECT_EQ(after.systemFileId, row.systemFileId);
      EXPECT_EQ(after.lastSyncDate, row.lastSyncDate);
      // After a move alone, the row's status stays "Syncing".
      EXPECT_EQ(after.syncStatus, "Syncing");
    }
    EXPECT_THAT(detectChanges(), IsEmpty()) << "the next pass finds nothing left to do";
  }
}

TEST_F(ServerFileModifiedTest, ADownloadCutMidBodyLeavesTheOldFileIntact) {
  const auto row = syncedFile(nullptr, "a.txt", "old bytes");
  const auto file = syncDirectory / "a.txt";
  newVersionOnServer(row, std::string(64 * 1024, 'n'));
  // Each file GET is cut after 1000 bytes of the 64 KiB new version.
  service.cutAnswers({"GET", "/files/*"}, 1000);

  const auto change = detectedModification();
  ASSERT_NE(change, nullptr);
  EXPECT_TRUE(failsWith<platform::http::TransportError>(*change));

  EXPECT_EQ(readFile(file), "old bytes");
  // The file number is unchanged, so the old file was never replaced.
  EXPECT_EQ(fileNumberOf(file), row.systemFileId);
  EXPECT_THAT(downloadLeftovers(), IsEmpty());
  const auto after = *rowOf(*row.apiAssetId);
  EXPECT_EQ(after.apiCurrentVersion, 1);
  // The row keeps version 1 and is marked "FailedWithApiError".
  EXPECT_EQ(after.syncStatus, "FailedWithApiError");
  EXPECT_EQ(statusOf(file), "FailedWithApiError");

  service.clearFaults();
  // With the faults cleared, the next pass downloads the new version in full.
  EXPECT_THAT(runPass(), IsEmpty());
  EXPECT_EQ(readFile(file), std::string(64 * 1024, 'n'));
}

TEST_F(ServerFileModifiedTest, AHostileServerPathMovesNothingAndFailsOnlyItsChange) {
  const auto project = syncedProject("p-1", "Album");
  const auto outside = folder.path() / "outside.txt";
  const struct {
    std::string name;
    bool inProject;
    std::string filepath;
  } cases[] = {
      {"scrap climbing up", false, "../outside.txt"},
      {"absolute scrap", false, outside.string()},
      {"scrap in a folder", false, "d/outside.txt"},
      {"scrap named dot", false, "."},
      {"asset climbing up midway", true, "a/../../outside.txt"},
      {"absolute asset", true, outside.string()},
      {"asset named dot", true, "."},
  };
  int round = 0;
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const std::string name = "a" + std::to_string(++round) + ".txt";
    const auto row = syncedFile(testCase.inProject ? &project : nullptr, name, "mine");
    const auto file = syncDirectory / ((testCase.inProject ? "Album/" : "") + name);
    // A DiskItem is built by hand for the file, since this change is constructed without
    // detection.
    const auto listed = DiskItem(syncDirectory, (testCase.inProject ? "Album/" : "") + name, false,
                                 fileNumberOf(file), clock.now());
    auto asset = *service.findAsset(*row.apiAssetId);
    // The filepath is changed only in this local copy of the server record, so the server itself
    // never holds the hostile path.
    asset["filepath"] = testCase.filepath;
    service.clearRequests();
    // A rename-only change, built from the edited record; project assets are given both the local
    // and the server project.
    ServerFileModified change(cd, {.content = false, .filename = true}, listed, row,
                              testCase.inProject ? std::optional(project) : std::nullopt,
                              asset.get<Api::Assets::Models::Asset>(),
                              testCase.inProject ? std::optional(serverProject("p-1", "Album")) : std::nullopt,
                              ResolutionPriority::assets, changeServices());

    EXPECT_TRUE(failsWith<Api::UnsafePathError>(change));
    EXPECT_EQ(readFile(file), "mine");
    EXPECT_THAT(changeRequests(), IsEmpty());
    const auto after = *rowOf(*row.apiAssetId, row.apiProjectId);
    EXPECT_EQ(after.apiFilePath, name);
    // The row keeps its old path and is marked "SyncFailed".
    EXPECT_EQ(after.syncStatus, "SyncFailed");
  }
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(syncDirectory / "d"));
}

TEST_F(ServerFileModifiedTest, AFailedMoveKeepsTheOldNameAndTheNextPassMovesTheFile) {
  const auto project = syncedProject("p-1", "Album");
  const auto row = syncedFile(&project, "a.txt", "mine");
  renameOnServer(row, "b.txt");
  const auto locked = syncDirectory / "Album";
  // Others may reach the project folder, but not change it.
  for (const auto& above : {folder.path(), syncDirectory}) {
    // Read and enter permission is added for everyone above the project folder, and the owner's
    // existing permissions stay.
    fs::permissions(above, kReadOnlyFolder, fs::perm_options::add);
  }
  // The project folder is set exactly to read-only, so nothing can be renamed inside it.
  fs::permissions(locked, kReadOnlyFolder);

  const auto change = detectedModification();
  ASSERT_NE(change, nullptr);
  {
    WithoutPrivilegedFileAccess unprivileged;
    ASSERT_TRUE(unprivileged.effective());
    // Inside this scope privileged file access is dropped, so the rename fails with a filesystem
    // error.
    EXPECT_TRUE(failsWith<fs::filesystem_error>(*change));
  }

  EXPECT_EQ(readFile(locked / "a.txt"), "mine");
  EXPECT_FALSE(fs::exists(locked / "b.txt"));
  const auto failed = *rowOf(*row.apiAssetId, "p-1");
  EXPECT_EQ(failed.apiFilePath, "a.txt") << "the new name only once the file has it";
  EXPECT_EQ(failed.syncStatus, "SyncFailed");
  // The status lookup for the old file also shows "SyncFailed".
  EXPECT_EQ(statusOf(locked / "a.txt"), "SyncFailed");

  // Once the owner can write again, the next pass detects the rename again and moves the file to
  // "b.txt".
  fs::permissions(locked, fs::perms::owner_all, fs::perm_options::add);
  EXPECT_THAT(runPass(), IsEmpty());
  EXPECT_EQ(readFile(locked / "b.txt"), "mine");
  EXPECT_EQ(rowOf(*row.apiAssetId, "p-1")->apiFilePath, "b.txt");
  EXPECT_THAT(detectChanges(), IsEmpty());
}

}  // namespace
}  // namespace tessary::test
