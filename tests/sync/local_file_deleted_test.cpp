#include "sync/changes/local_file_deleted.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/safe_relative_path.h"
#include "foundation/file_url.h"
#include "sync/detection/diff_detector.h"
#include "sync/diff_error.h"
#include "sync/sync_date.h"
#include "tests/sync/detection_service_fixture.h"

namespace tessary::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using Option = ConfirmationStatus::Option;
using Status = ConfirmationStatus::Status;

const std::vector<Option> kProjectOptions = {Option::revert, Option::allow, Option::hide};

// The real change and registry against a real sync folder, the real store and the devservice; the
// dialog windows are played by the test.
class LocalFileDeletedTest : public DetectionServiceFixture {
 protected:
  // A file, row and server asset as a completed sync leaves them, then the file deleted.
  store::CDAssetReadOnly deletedFile(const store::CDProjectReadOnly* project, const std::string& filepath,
                                     const std::string& content = "content") {
    const auto row = syncedFile(project, filepath, content);
    std::filesystem::remove(pathOf(project, filepath));
    return row;
  }

  std::filesystem::path pathOf(const store::CDProjectReadOnly* project, const std::string& filepath) const {
    return project ? syncDirectory / *project->filePath / filepath : syncDirectory / filepath;
  }

  // Runs one change as the pass does: the action its check picks, and the failure record when the
  // action throws.
  void carryOut(Diff& change) {
    try {
      switch (change.checkAllowed()) {
        case ResolutionAction::resolve:
          return change.resolve();
        case ResolutionAction::noAction:
          return;
        case ResolutionAction::notPermitted:
          return change.handleNotPermitted();
        case ResolutionAction::requestConfirmation:
          return change.requestConfirmation();
        case ResolutionAction::revert:
          return change.revert();
        case ResolutionAction::hide:
          return change.hide();
      }
    } catch (...) {
      change.recordFailure(std::current_exception());
    }
  }

  std::vector<std::shared_ptr<Diff>> detectChanges() {
    DiffDetector detector(cd, DiffDetector::Dependencies{users, *api, hashes, clock, changeServices()});
    detector.detect();
    return detector.collectDiffs();
  }

  // Detection, every change it found in order, and the delete dialogs at the end.
  void runPass() {
    for (const auto& change : detectChanges()) carryOut(*change);
    confirmations.showPendingDialogs();
  }

  std::vector<std::string> deleteRequests() const {
    std::vector<std::string> targets;
    for (const auto& request : service.requests()) {
      if (request.method == "DELETE") targets.push_back(request.target);
    }
    return targets;
  }

  std::optional<store::CDAssetReadOnly> rowOf(const store::CDAssetReadOnly& row) {
    const auto rows = row.apiProjectId ? cd->loadProjectAssets(*row.apiProjectId) : cd->loadScraps();
    for (const auto& candidate : rows) {
      if (candidate.managedObjectId == row.managedObjectId) return candidate;
    }
    return std::nullopt;
  }


  void withoutDeletePermission(const store::CDProjectReadOnly& project) {
    service.setUserPermissions(*project.apiProjectId,
                               std::vector<std::optional<std::string>>{"assets.create", "assets.edit"});
    cd->updateProject(project, [](store::CDProject& row) { row.apiUserPermissions = "assets.create,assets.edit"; });
  }
};

TEST_F(LocalFileDeletedTest, DeletedFilesAndAProjectWithOtherChoicesGiveTwoDialogsAndNothingIsDeletedYet) {
  const auto album = syncedProject("p-1", "Album");
  const auto first = deletedFile(&album, "a.txt");
  const auto second = deletedFile(&album, "sub/b.txt");
  const auto scrap = deletedFile(nullptr, "s.txt");
  syncedProject("p-2", "Beats");
  // A deleted project asks with its own choices.
  confirmations.request("p-2", "Beats", kProjectOptions);

  runPass();

  const auto dialogs = this->dialogs.opened();
  ASSERT_EQ(dialogs.size(), 2u);
  const auto& files = dialogs[0].deletedItems.size() == 3 ? dialogs[0] : dialogs[1];
  const auto& projects = dialogs[0].deletedItems.size() == 3 ? dialogs[1] : dialogs[0];
  EXPECT_THAT(files.deletedItems, UnorderedElementsAre("Album/a.txt", "Album/sub/b.txt", "s.txt"));
  EXPECT_EQ(files.enabledOptions, (std::set<Option>{Option::revert, Option::allow}));
  EXPECT_THAT(projects.deletedItems, ElementsAre("Beats"));
  for (const auto& row : {first, second, scrap}) {
    EXPECT_EQ(rowOf(row)->syncStatus, "WaitingForUserConfirmation");
    EXPECT_EQ(confirmations.status(*row.apiAssetId), Status::pending);
  }

  // Passes while the dialogs wait change nothing and open nothing more.
  runPass();
  EXPECT_EQ(this->dialogs.opened().size(), 2u);
  EXPECT_THAT(deleteRequests(), IsEmpty());
  EXPECT_TRUE(service.findAsset(*scrap.apiAssetId));
}

TEST_F(LocalFileDeletedTest, DeleteSendsTheServerDeleteAndRemovesTheRow) {
  const auto album = syncedProject("p-1", "Album");
  const auto inAlbum = deletedFile(&album, "a.txt");
  const auto scrap = deletedFile(nullptr, "s.txt");
  runPass();
  ASSERT_EQ(dialogs.opened().size(), 1u);

  dialogs.press(0, Option::allow);
  EXPECT_THAT(syncRequests.requests(), ElementsAre(SyncReason::userInput));
  runPass();

  EXPECT_THAT(deleteRequests(), UnorderedElementsAre("/v0.1/projects/p-1/assets/" + *inAlbum.apiAssetId,
                                                     "/v0.1/assets/" + *scrap.apiAssetId));
  EXPECT_FALSE(service.findAsset(*inAlbum.apiAssetId));
  EXPECT_FALSE(service.findAsset(*scrap.apiAssetId));
  EXPECT_FALSE(rowOf(inAlbum));
  EXPECT_FALSE(rowOf(scrap));

  // The next detection finds nothing left of either file.
  EXPECT_THAT(detectChanges(), IsEmpty());
}

TEST_F(LocalFileDeletedTest, CancelAndReplaceRestoresTheFileUnderANewFileNumber) {
  const auto album = syncedProject("p-1", "Album");
  const auto row = deletedFile(&album, "sub/a.txt", "the server's bytes");
  const auto file = pathOf(&album, "sub/a.txt");
  std::filesystem::remove(file.parent_path());
  runPass();

  dialogs.press(0, Option::revert);
  clock.advance(std::chrono::seconds(5));
  runPass();

  EXPECT_EQ(readFile(file), "the server's bytes");
  const auto restored = rowOf(row);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->syncStatus, "Synced");
  EXPECT_EQ(restored->systemFileId, fileNumberOf(file));
  EXPECT_NE(restored->systemFileId, row.systemFileId);
  EXPECT_EQ(restored->lastSyncDate, formatSyncDate(clock.now()));
  EXPECT_EQ(statusOf(file), "Synced");
  EXPECT_THAT(deleteRequests(), IsEmpty());
  EXPECT_TRUE(service.findAsset(*row.apiAssetId));
  EXPECT_THAT(detectChanges(), IsEmpty());
}

TEST_F(LocalFileDeletedTest, AnAnswerCountsForNinetySecondsAndIsAskedForAgainAfter) {
  const auto expiring = deletedFile(nullptr, "a.txt");
  runPass();
  dialogs.press(0, Option::allow);

  // A second answer one second later, so that one pass sees an answer 91 seconds old and one
  // exactly 90 seconds old.
  clock.advance(std::chrono::seconds(1));
  const auto valid = deletedFile(nullptr, "b.txt");
  confirmations.request(*valid.apiAssetId, "b.txt", {Option::revert, Option::allow});
  confirmations.showPendingDialogs();
  dialogs.press(1, Option::allow);

  clock.advance(std::chrono::seconds(90));
  runPass();

  EXPECT_THAT(deleteRequests(), ElementsAre(testing::HasSubstr(*valid.apiAssetId)));
  EXPECT_FALSE(service.findAsset(*valid.apiAssetId));
  const auto opened = dialogs.opened();
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_THAT(opened[2].deletedItems, ElementsAre("a.txt"));
  EXPECT_EQ(rowOf(expiring)->syncStatus, "WaitingForUserConfirmation");
  EXPECT_TRUE(service.findAsset(*expiring.apiAssetId));
}

TEST_F(LocalFileDeletedTest, ASecondAnswerChangesNothing) {
  const auto row = deletedFile(nullptr, "a.txt");
  runPass();

  dialogs.press(0, Option::allow);
  dialogs.press(0, Option::revert);
  runPass();

  EXPECT_EQ(syncRequests.requests().size(), 1u);
  EXPECT_THAT(deleteRequests(), ElementsAre("/v0.1/assets/" + *row.apiAssetId));
  EXPECT_FALSE(std::filesystem::exists(syncDirectory / "a.txt"));
  EXPECT_FALSE(rowOf(row));
}

TEST_F(LocalFileDeletedTest, WithoutTheRightToDeleteTheFileIsRestoredWithoutADialog) {
  const auto album = syncedProject("p-1", "Album");
  withoutDeletePermission(album);
  const auto row = deletedFile(&album, "a.txt", "kept on the server");

  runPass();

  EXPECT_THAT(dialogs.opened(), IsEmpty());
  EXPECT_EQ(confirmations.status(*row.apiAssetId), Status::unneeded);
  EXPECT_EQ(readFile(pathOf(&album, "a.txt")), "kept on the server");
  EXPECT_EQ(rowOf(row)->syncStatus, "Synced");
  EXPECT_THAT(deleteRequests(), IsEmpty());
}

TEST_F(LocalFileDeletedTest, AFileOfAProjectWhoseOwnDeletionIsAskedAboutFollowsTheProject) {
  struct Case {
    std::string name;
    // Where the project's own entry stands: requested, shown, or answered with the option.
    Status projectStatus;
    bool restored;
  };
  const std::vector<Case> cases = {
      {"project requested", Status::needed, false}, {"project shown", Status::pending, false},
      {"project deleted", Status::allowed, false},  {"project hidden", Status::hide, false},
      {"project restored", Status::revert, true},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const auto& testCase = cases[index];
    SCOPED_TRACE(testCase.name);
    const std::string projectId = "p-" + std::to_string(index), name = "P" + std::to_string(index);
    const auto project = syncedProject(projectId, name);
    const auto row = deletedFile(&project, "a.txt", "bytes " + name);
    confirmations.request(projectId, name, kProjectOptions);
    if (testCase.projectStatus != Status::needed) {
      confirmations.showPendingDialogs();
      const std::size_t dialog = dialogs.opened().size() - 1;
      if (testCase.projectStatus == Status::allowed) dialogs.press(dialog, Option::allow);
      if (testCase.projectStatus == Status::hide) dialogs.press(dialog, Option::hide);
      if (testCase.projectStatus == Status::revert) dialogs.press(dialog, Option::revert);
    }
    ASSERT_EQ(confirmations.status(projectId), testCase.projectStatus);
    const std::size_t dialogsBefore = dialogs.opened().size();

    runPass();

    // The file is never asked about on its own while its project's deletion decides.
    EXPECT_EQ(confirmations.status(*row.apiAssetId), Status::unneeded);
    for (std::size_t opened = dialogsBefore; opened < dialogs.opened().size(); ++opened) {
      EXPECT_THAT(dialogs.opened()[opened].deletedItems, ElementsAre(name));
    }
    EXPECT_EQ(std::filesystem::exists(pathOf(&project, "a.txt")), testCase.restored);
    EXPECT_EQ(rowOf(row)->syncStatus, "Synced");
    EXPECT_THAT(deleteRequests(), IsEmpty());
  }
}

TEST_F(LocalFileDeletedTest, AFileOfAHiddenProjectIsLeftAlone) {
  const auto album = syncedProject("p-1", "Album");
  cd->updateProject(album, [](store::CDProject& row) { row.syncStatus = "Hidden"; });
  const auto row = deletedFile(&album, "a.txt");
  // A project is hidden once its folder is gone; a folder of its name made again ends the hiding.
  std::filesystem::remove_all(syncDirectory / "Album");

  runPass();

  EXPECT_THAT(dialogs.opened(), IsEmpty());
  EXPECT_EQ(confirmations.status(*row.apiAssetId), Status::unneeded);
  EXPECT_EQ(rowOf(row)->syncStatus, "Synced");
  EXPECT_FALSE(std::filesystem::exists(pathOf(&album, "a.txt")));
}

TEST_F(LocalFileDeletedTest, AnAnswerGivenAtOnceByTheDialogIsNeverLost) {
  dialogs.answerAtOnce = Option::allow;
  const auto row = deletedFile(nullptr, "a.txt");

  runPass();
  EXPECT_THAT(syncRequests.requests(), ElementsAre(SyncReason::userInput));
  runPass();

  EXPECT_THAT(deleteRequests(), ElementsAre("/v0.1/assets/" + *row.apiAssetId));
  EXPECT_FALSE(rowOf(row));
}

TEST_F(LocalFileDeletedTest, TwoHundredFilesDeletedAtOnceGiveOneDialog) {
  std::vector<std::string> names;
  for (int index = 0; index < 200; ++index) {
    names.push_back("file-" + std::to_string(index) + ".txt");
    deletedFile(nullptr, names.back());
  }

  runPass();

  const auto opened = dialogs.opened();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_THAT(opened[0].deletedItems, ::testing::UnorderedElementsAreArray(names));
}

TEST_F(LocalFileDeletedTest, AWindowClosedWithoutAnAnswerIsOfferedAgainByTheNextPass) {
  const auto row = deletedFile(nullptr, "a.txt");
  runPass();

  dialogs.close(0);
  runPass();

  ASSERT_EQ(dialogs.opened().size(), 2u);
  EXPECT_THAT(dialogs.opened()[1].deletedItems, ElementsAre("a.txt"));
  EXPECT_THAT(syncRequests.requests(), IsEmpty());
  EXPECT_THAT(deleteRequests(), IsEmpty());
  EXPECT_EQ(rowOf(row)->syncStatus, "WaitingForUserConfirmation");
}

TEST_F(LocalFileDeletedTest, AFailedServerDeleteKeepsTheRowAndIsTriedAgainWhileTheAnswerCounts) {
  const auto row = deletedFile(nullptr, "a.txt");
  runPass();
  dialogs.press(0, Option::allow);
  service.answerWith({"DELETE", "/v0.1/assets/*"}, {.status = 500});

  runPass();
  EXPECT_EQ(rowOf(row)->syncStatus, "FailedWithApiError");
  EXPECT_TRUE(service.findAsset(*row.apiAssetId));

  service.clearFaults();
  clock.advance(std::chrono::seconds(30));
  runPass();
  EXPECT_FALSE(service.findAsset(*row.apiAssetId));
  EXPECT_FALSE(rowOf(row));
}

TEST_F(LocalFileDeletedTest, RestoringKeepsAFileThatWasMadeAtTheStoredPathMeanwhile) {
  const auto row = deletedFile(nullptr, "a.txt", "the server's bytes");
  runPass();
  dialogs.press(0, Option::revert);
  const auto changes = detectChanges();
  ASSERT_EQ(changes.size(), 1u);
  // The user saves a new file under the old name after the pass listed the folder.
  writeFile(syncDirectory / "a.txt", "the user's new bytes");

  carryOut(*changes[0]);

  EXPECT_EQ(readFile(syncDirectory / "a.txt"), "the user's new bytes");
  EXPECT_EQ(rowOf(row)->syncStatus, "SyncFailed");
  // The next pass takes the file for the asset's new content: nothing is lost on either side.
  runPass();
  EXPECT_EQ(service.assetContent(*row.apiAssetId), "the user's new bytes");
  EXPECT_EQ(rowOf(row)->syncStatus, "Synced");
}

TEST_F(LocalFileDeletedTest, AStoredPathThatLeavesItsFolderIsNeverWritten) {
  struct Case {
    std::string name;
    std::optional<std::string> projectFolder;  // none: a scrap
    std::string filepath;
  };
  const std::vector<Case> cases = {
      {"scrap leaving the sync folder", std::nullopt, "../out.txt"},
      {"scrap inside a folder", std::nullopt, "Album/out.txt"},
      {"asset leaving its project", "Album", "../out.txt"},
      {"asset leaving the sync folder", "Album", "../../out.txt"},
      {"project folder above the sync folder", "..", "out.txt"},
      {"absolute asset path", "Album", "/tmp/out.txt"},
  };
  std::filesystem::create_directories(syncDirectory / "Album");
  const auto asset = seedServerAsset("", "out.txt", "bytes");
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    std::optional<store::CDProjectReadOnly> project;
    if (testCase.projectFolder) {
      project = cd->createProject([&](store::CDProject& row) {
        row.apiProjectId = "p-1";
        row.filePath = testCase.projectFolder;
      });
    }
    const auto row = cd->createAsset([&](store::CDAsset& row) {
      row.apiAssetId = asset.assetId;
      row.apiFilePath = testCase.filepath;
      row.systemFileId = "1";
    });
    LocalFileDeleted change(cd, row, project, asset, ResolutionPriority::assets, changeServices());

    EXPECT_THROW(change.revert(), Api::UnsafePathError);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "out.txt"));
    EXPECT_FALSE(std::filesystem::exists(syncDirectory / "out.txt"));
    EXPECT_FALSE(std::filesystem::exists(syncDirectory / "Album" / "out.txt"));
  }
}

TEST_F(LocalFileDeletedTest, RestoringNeverFollowsALinkOutOfTheSyncFolder) {
  // The project folder, or a folder inside it, was replaced by a link to a folder elsewhere.
  const auto outside = folder.path() / "outside";
  std::filesystem::create_directories(outside);
  const auto album = syncedProject("p-1", "Album");
  const auto inFolder = deletedFile(&album, "sub/a.txt");
  const auto beats = syncedProject("p-2", "Beats");
  const auto inProject = deletedFile(&beats, "b.txt");
  std::filesystem::remove_all(syncDirectory / "Album" / "sub");
  std::filesystem::create_directory_symlink(outside, syncDirectory / "Album" / "sub");
  std::filesystem::remove_all(syncDirectory / "Beats");
  std::filesystem::create_directory_symlink(outside, syncDirectory / "Beats");
  const auto asset = [&](const store::CDAssetReadOnly& row) {
    return service.findAsset(*row.apiAssetId)->get<Api::Assets::Models::Asset>();
  };

  LocalFileDeleted intoFolder(cd, inFolder, album, asset(inFolder), ResolutionPriority::assets,
                              changeServices());
  LocalFileDeleted intoProject(cd, inProject, beats, asset(inProject), ResolutionPriority::assets,
                               changeServices());

  EXPECT_THROW(intoFolder.revert(), std::filesystem::filesystem_error);
  EXPECT_THROW(intoProject.revert(), std::filesystem::filesystem_error);
  EXPECT_TRUE(std::filesystem::is_empty(outside));
}

TEST_F(LocalFileDeletedTest, ARowWithoutAStoredPathIsListedByTheServersPathAndCannotBeRestored) {
  const auto album = syncedProject("p-1", "Album");
  auto row = deletedFile(&album, "mix/a.txt");
  row = cd->updateAsset(row, [](store::CDAsset& stored) { stored.apiFilePath.reset(); });
  runPass();

  ASSERT_EQ(dialogs.opened().size(), 1u);
  EXPECT_THAT(dialogs.opened()[0].deletedItems, ElementsAre("mix/a.txt"));
  dialogs.press(0, Option::revert);
  const auto changes = detectChanges();
  ASSERT_EQ(changes.size(), 1u);
  ASSERT_EQ(changes[0]->checkAllowed(), ResolutionAction::revert);
  try {
    changes[0]->revert();
    ADD_FAILURE() << "restored without a stored path";
  } catch (const DiffError& error) {
    EXPECT_STREQ(error.what(), "Attempt to delete before creating");
    changes[0]->recordFailure(std::current_exception());
  }

  EXPECT_EQ(rowOf(row)->syncStatus, "SyncFailed");
  EXPECT_FALSE(std::filesystem::exists(pathOf(&album, "mix/a.txt")));
}

}  // namespace
}  // namespace tessary::test
