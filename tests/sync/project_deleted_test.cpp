// Projects gone from the server, through the app's sync pass against a real folder, store,
// devservice and a private Trash.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "api/project_assets.h"
#include "api/projects.h"
#include "platform/trash/trash.h"
#include "sync/changes/local_project_deleted.h"
#include "sync/changes/server_project_deleted.h"
#include "sync/confirmation_status.h"
#include "sync/diff_error.h"
#include "sync/sync_date.h"
#include "tests/support/temporary_trash.h"
#include "tests/sync/real_pass_fixture.h"

namespace tessary::test {
namespace {

using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Option = ConfirmationStatus::Option;

class ServerProjectDeletedTest : public RealPassFixture {
 protected:
  ServerProjectDeletedTest() : trash(TemporaryTrash::forThisProcess()) {}

  // A synced project with a synced file, a file never uploaded, and a scrap that stays.
  void syncedAlbumWithADraft() {
    album = syncedProject("p-1", "Album");
    syncedFile(&album, "mix/take.wav", "take");
    scrap = syncedFile(nullptr, "notes.txt", "notes");
    writeFile(syncDirectory / "Album" / "draft.txt", "never uploaded");
    service.clearRequests();
  }

  void expectAlbumInTheTrashAndItsRowsGone() {
    EXPECT_FALSE(std::filesystem::exists(syncDirectory / "Album"));
    const auto trashed = trash.trashedItemFrom(syncDirectory / "Album");
    ASSERT_TRUE(trashed);
    EXPECT_EQ(readFile(*trashed / "mix" / "take.wav"), "take");
    EXPECT_EQ(readFile(*trashed / "draft.txt"), "never uploaded");
    // The project's rows went with it; the scrap's stayed.
    EXPECT_THAT(cd->loadProjects(), IsEmpty());
    EXPECT_THAT(cd->loadProjectAssets("p-1"), IsEmpty());
    EXPECT_EQ(cd->loadScraps(), std::vector<store::CDAssetReadOnly>{scrap});
    EXPECT_EQ(readFile(syncDirectory / "notes.txt"), "notes");
    // Nothing of it went to the server, and nobody was asked.
    EXPECT_THAT(requestsWith("POST"), IsEmpty());
    EXPECT_THAT(requestsWith("DELETE"), IsEmpty());
    EXPECT_FALSE(statusOf(syncDirectory / "Album" / "draft.txt")) << "no upload of it was even tried";
    EXPECT_TRUE(logged("Resolved: Deleted server project: Album"));
    // The folder's entry went with it: a later folder of that name gets no stale badge.
    EXPECT_FALSE(statusOf(syncDirectory / "Album"));
  }

  const TemporaryTrash& trash;
  store::CDProjectReadOnly album;
  store::CDAssetReadOnly scrap;
};

TEST_F(ServerProjectDeletedTest, AProjectDeletedOnTheServerGoesToTheTrashWithEveryFile) {
  syncedAlbumWithADraft();
  Api::Projects::delete_(*api, "p-1");
  service.clearRequests();

  runPass();

  expectAlbumInTheTrashAndItsRowsGone();
}

TEST_F(ServerProjectDeletedTest, AProjectClosedOnTheServerGoesToTheTrashWithEveryFile) {
  syncedAlbumWithADraft();
  service.setClosed("p-1", true);

  runPass();

  expectAlbumInTheTrashAndItsRowsGone();
  EXPECT_TRUE(service.findProject("p-1")) << "the server keeps its closed project";
}

TEST_F(ServerProjectDeletedTest, AFolderThatCannotGoToTheTrashStaysWithItsRowsAndShowsTheFailure) {
  syncedAlbumWithADraft();
  service.setClosed("p-1", true);
  // The folder is away while the change runs, as if moved after the listing.
  const auto aside = folder.path() / "aside";
  std::filesystem::rename(syncDirectory / "Album", aside);
  ServerProjectDeleted change(cd, DiskItem(syncDirectory, "Album", true, *album.systemFileId, clock.now()), album,
                              ResolutionPriority::projects, changeServices());
  try {
    change.resolve();
    ADD_FAILURE() << "resolved";
  } catch (const platform::trash::TrashError&) {
    change.recordFailure(std::current_exception());
  }

  EXPECT_EQ(cd->loadProjects().at(0).syncStatus, "SyncFailed");
  EXPECT_EQ(cd->loadProjectAssets("p-1").size(), 1u);
  EXPECT_EQ(statusOf(syncDirectory / "Album"), "SyncFailed");

  std::filesystem::rename(aside, syncDirectory / "Album");
  runPass();

  EXPECT_FALSE(std::filesystem::exists(syncDirectory / "Album"));
  EXPECT_TRUE(trash.trashedItemFrom(syncDirectory / "Album"));
  EXPECT_THAT(cd->loadProjects(), IsEmpty());
}

class LocalProjectDeletedTest : public RealPassFixture {
 protected:
  // A synced project "Album" (p-1) with one synced file, whose row lists `permissions`, and whose
  // folder the user then removed.
  void deletedAlbum(std::optional<std::string> permissions = std::nullopt) {
    album = syncedProject("p-1", "Album");
    album = cd->updateProject(album, [&](store::CDProject& row) { row.apiUserPermissions = permissions; });
    take = syncedFile(&album, "take.wav", "take");
    std::filesystem::remove_all(syncDirectory / "Album");
    service.clearRequests();
  }

  store::CDProjectReadOnly row() { return cd->loadProjects().at(0); }

  store::CDProjectReadOnly album;
  store::CDAssetReadOnly take;
};

TEST_F(LocalProjectDeletedTest, ARemovedProjectFolderAsksWithTheChoicesItsPermissionsAllowAndDeletesNothingYet) {
  struct Case {
    std::string label;
    std::optional<std::string> permissions;
    std::set<Option> offered;
  };
  const Case cases[] = {
      {"no permissions on the row", std::nullopt, {Option::allow, Option::revert, Option::hide}},
      {"project.delete listed", "assets.view,project.delete", {Option::allow, Option::revert, Option::hide}},
      {"project.delete missing", "assets.view,assets.delete", {Option::revert, Option::hide}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto before = dialogs.opened().size();
    deletedAlbum(c.permissions);

    runPass();

    // One dialog, for the project alone: its files wait for the project's answer.
    const auto opened = dialogs.opened();
    ASSERT_EQ(opened.size(), before + 1);
    EXPECT_THAT(opened.back().deletedItems, ElementsAre("Album"));
    EXPECT_EQ(opened.back().enabledOptions, c.offered);
    EXPECT_EQ(row().syncStatus, "WaitingForUserConfirmation");
    EXPECT_EQ(confirmations.status("p-1"), ConfirmationStatus::Status::pending);

    // Passes while the dialog waits change nothing and open nothing more.
    runPass();
    EXPECT_EQ(dialogs.opened().size(), before + 1);
    EXPECT_THAT(requestsWith("DELETE"), IsEmpty());
    EXPECT_TRUE(service.findProject("p-1"));
    EXPECT_FALSE(std::filesystem::exists(syncDirectory / "Album"));

    // Answered and expired, so the next round's project of the same id is asked anew.
    dialogs.press(before, Option::hide);
    clock.advance(std::chrono::seconds(91));
    cd->eraseUserRecords();
    Api::Projects::delete_(*api, "p-1");
  }
}

TEST_F(LocalProjectDeletedTest, DeleteDeletesTheServerProjectAndTheNextPassRemovesTheRows) {
  deletedAlbum();
  runPass();
  dialogs.press(0, Option::allow);

  runPass();

  const auto deletes = requestsWith("DELETE");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].target, "/v0.1/projects/p-1");
  EXPECT_FALSE(service.findProject("p-1"));
  EXPECT_EQ(cd->loadProjects().size(), 1u) << "the row stays for one more pass";

  runPass();

  EXPECT_THAT(cd->loadProjects(), IsEmpty());
  EXPECT_THAT(cd->loadProjectAssets("p-1"), IsEmpty());
  EXPECT_EQ(requestsWith("DELETE").size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(syncDirectory / "Album"));
}

TEST_F(LocalProjectDeletedTest, CancelAndReplaceMakesTheFolderAgainAndItsFilesComeBack) {
  deletedAlbum();
  runPass();
  dialogs.press(0, Option::revert);

  runPass();

  const auto folder = syncDirectory / "Album";
  ASSERT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(row().syncStatus, "Synced");
  EXPECT_EQ(row().systemFileId, fileNumberOf(folder));
  EXPECT_EQ(row().lastSyncDate, formatSyncDate(clock.now()));
  EXPECT_EQ(statusOf(folder), "Synced");
  EXPECT_EQ(readFile(folder / "take.wav"), "take");
  EXPECT_THAT(requestsWith("DELETE"), IsEmpty());
  EXPECT_TRUE(service.findProject("p-1"));
}

TEST_F(LocalProjectDeletedTest, HideStopsSyncingTheProjectForGood) {
  deletedAlbum();
  runPass();
  dialogs.press(0, Option::hide);

  runPass();
  EXPECT_EQ(row().syncStatus, "Hidden");

  // Long after the answer expired: no question, no folder, nothing sent.
  clock.advance(std::chrono::seconds(91));
  runPass();
  EXPECT_EQ(dialogs.opened().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(syncDirectory / "Album"));
  EXPECT_THAT(requestsWith("DELETE"), IsEmpty());
  EXPECT_EQ(row().syncStatus, "Hidden");
  EXPECT_EQ(cd->loadProjectAssets("p-1").size(), 1u);

  // What others do to the project on the server afterwards brings nothing of it back.
  seedServerAsset("p-1", "new.txt", "new");
  service.changeAsset(*take.apiAssetId, "renamed.wav", "take, second version");
  service.clearRequests();
  runPass();
  EXPECT_FALSE(std::filesystem::exists(syncDirectory / "Album"));
  // Only the lists were read: nothing sent, no file fetched.
  for (const auto& request : service.requests()) {
    EXPECT_EQ(request.method, "GET") << request.target;
    EXPECT_EQ(request.target.find("/files/"), std::string::npos) << request.target;
  }
  const auto rows = cd->loadProjectAssets("p-1");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].apiFilePath, "take.wav");
  EXPECT_EQ(row().syncStatus, "Hidden");
}

TEST_F(LocalProjectDeletedTest, AHiddenProjectsServerFilesGetNoChangeInAnyLaterPass) {
  deletedAlbum();
  runPass();
  dialogs.press(0, Option::hide);
  runPass();
  ASSERT_EQ(row().syncStatus, "Hidden");
  const auto rowsWhenHidden = cd->loadProjectAssets("p-1");
  // Others add a file to the project and change its one file on the server.
  seedServerAsset("p-1", "new.txt", "new");
  service.changeAsset(*take.apiAssetId, std::nullopt, "take, second version");
  capture.log().clear();
  capture.belowMinimum().clear();

  for (int pass = 1; pass <= 3; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    runPass();

    EXPECT_FALSE(std::filesystem::exists(syncDirectory / "Album"));
    EXPECT_EQ(cd->loadProjectAssets("p-1"), rowsWhenHidden);
    EXPECT_EQ(row().syncStatus, "Hidden");
  }
  // No change was made for any of its files, not even one that ends up doing nothing.
  for (const auto* lines : {&capture.log(), &capture.belowMinimum()}) {
    for (const auto& line : lines->texts("sync")) {
      EXPECT_THAT(line, Not(AnyOf(HasSubstr("new.txt"), HasSubstr("take.wav"))));
    }
  }
}

TEST_F(LocalProjectDeletedTest, AFolderOfAHiddenProjectsNameMadeAgainEndsTheHidingAndSyncsBothWays) {
  struct Case {
    std::string label;
    // Set up before the pass that first sees the folder again.
    std::function<void()> fault;
    // Whether a file download fails in that pass.
    bool downloadsFail;
  };
  const Case cases[] = {
      {"every transfer succeeds", [] {}, false},
      {"the downloads fail at first", [&] { service.answerWith({"GET", "/files/*"}, {.status = 500}); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    album = syncedProject("p-1", "Album");
    take = syncedFile(&album, "take.wav", "take");
    const auto s = syncedFile(&album, "s.txt", "s, first");
    std::filesystem::remove_all(syncDirectory / "Album");
    const auto dialogsBefore = dialogs.opened().size();
    runPass();
    dialogs.press(dialogsBefore, Option::hide);
    runPass();
    ASSERT_EQ(row().syncStatus, "Hidden");
    // Others add a file to the project while it is hidden.
    seedServerAsset("p-1", "from others.txt", "from others");
    clock.advance(std::chrono::seconds(91));

    // The user makes a folder of the project's name again by hand, with an edited file of a name the
    // project has and a new one.
    const auto album = syncDirectory / "Album";
    std::filesystem::create_directory(album);
    writeFile(album / "s.txt", "s, edited here");
    writeFile(album / "mine.txt", "made here");
    c.fault();
    service.clearRequests();

    runPass();

    EXPECT_NE(row().syncStatus, "Hidden");
    EXPECT_EQ(row().systemFileId, fileNumberOf(album));
    EXPECT_EQ(service.assetContent(*s.apiAssetId), "s, edited here") << "the edit goes up as a new version";
    EXPECT_EQ(readFile(album / "s.txt"), "s, edited here");
    std::set<std::string> serverPaths;
    for (const auto& asset : Api::ProjectAssets::list(*api, "p-1").assets) serverPaths.insert(asset.filepath);
    EXPECT_EQ(serverPaths, (std::set<std::string>{"take.wav", "s.txt", "from others.txt", "mine.txt"}));
    EXPECT_EQ(statusOf(album / "mine.txt"), "Synced");
    EXPECT_EQ(dialogs.opened().size(), dialogsBefore + 1) << "the files the folder lacks are no deletion";
    EXPECT_THAT(requestsWith("DELETE"), IsEmpty());
    if (c.downloadsFail) {
      EXPECT_FALSE(std::filesystem::exists(album / "take.wav"));
      EXPECT_NE(statusOf(album), "Synced") << "the folder lacks the server's files";
      EXPECT_NE(statusOf(album), std::nullopt);
      service.clearFaults();
    }

    // Later passes, also after a restart, bring what is missing and then hold the folder in step.
    for (int pass = 1; pass <= 3; ++pass) {
      SCOPED_TRACE("pass " + std::to_string(pass) + " after");
      if (pass == 3) restart();
      if (pass > 1) service.clearRequests();
      runPass();

      EXPECT_EQ(readFile(album / "take.wav"), "take");
      EXPECT_EQ(readFile(album / "from others.txt"), "from others");
      EXPECT_EQ(row().syncStatus, "Synced");
      // A failure shown on the folder stays until a pass finds the folder and its files in step.
      if (!c.downloadsFail || pass > 1) EXPECT_EQ(statusOf(album), "Synced");
      for (const auto* name : {"take.wav", "from others.txt", "s.txt", "mine.txt"}) {
        EXPECT_EQ(statusOf(album / name), "Synced") << name;
      }
      EXPECT_EQ(cd->loadProjectAssets("p-1").size(), 4u);
      EXPECT_EQ(dialogs.opened().size(), dialogsBefore + 1);
      EXPECT_THAT(requestsWith("DELETE"), IsEmpty());
      if (pass > 1) {
        for (const auto& request : service.requests()) EXPECT_EQ(request.method, "GET") << request.target;
      }
    }
    EXPECT_EQ(service.assetContent(*s.apiAssetId), "s, edited here");

    cd->eraseUserRecords();
    std::filesystem::remove_all(album);
    Api::Projects::delete_(*api, "p-1");
  }
}

TEST_F(LocalProjectDeletedTest, AFailedServerDeleteIsRecordedAndTriedAgainWhileTheAnswerCounts) {
  deletedAlbum();
  runPass();
  dialogs.press(0, Option::allow);
  service.answerWith({"DELETE", "/v0.1/projects/p-1"}, {.status = 500});

  runPass();

  EXPECT_EQ(row().syncStatus, "FailedWithApiError");
  EXPECT_TRUE(logged("Error marking project as hidden: The request failed with status code 500"));
  EXPECT_TRUE(service.findProject("p-1"));

  service.clearFaults();
  runPass();

  EXPECT_FALSE(service.findProject("p-1"));
}

TEST_F(LocalProjectDeletedTest, AFolderThatCannotBeMadeAgainLeavesTheItemInItsPlaceAndRecordsWhy) {
  deletedAlbum();
  writeFile(syncDirectory / "Album", "a file made since");
  LocalProjectDeleted change(cd, album, serverProject("p-1", "Album"), ResolutionPriority::projects,
                             changeServices(), clock);
  try {
    change.revert();
    ADD_FAILURE() << "reverted";
  } catch (const std::filesystem::filesystem_error& error) {
    EXPECT_EQ(error.code(), std::errc::file_exists);
    change.recordFailure(std::current_exception());
  }

  EXPECT_EQ(readFile(syncDirectory / "Album"), "a file made since");
  EXPECT_EQ(row().syncStatus, "SyncFailed");

  store::CDProjectReadOnly rowWithoutFolderName;
  rowWithoutFolderName.managedObjectId = album.managedObjectId;
  LocalProjectDeleted withoutFolderName(cd, rowWithoutFolderName, serverProject("p-1", "Album"),
                                        ResolutionPriority::projects, changeServices(), clock);
  try {
    withoutFolderName.revert();
    ADD_FAILURE() << "reverted";
  } catch (const DiffError& error) {
    EXPECT_EQ(error, DiffError(DiffError::localPathCouldNotBeDetermined));
  }
}

}  // namespace
}  // namespace tessary::test
