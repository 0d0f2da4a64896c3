// Project renames both ways, through the app's sync pass against a real folder, store and
// devservice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/projects.h"
#include "sync/changes/server_project_renamed.h"
#include "tests/sync/real_pass_fixture.h"

namespace tessary::test {
namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;

class ProjectRenamedTest : public RealPassFixture {
 protected:
  // A synced project "Album" (p-1) with one synced file, whose row lists `permissions`.
  void syncedAlbum(std::optional<std::string> permissions = std::nullopt) {
    const auto row = syncedProject("p-1", "Album");
    album = cd->updateProject(row, [&](store::CDProject& project) { project.apiUserPermissions = permissions; });
    syncedFile(&album, "take.wav", "take");
  }

  void renameOnServer(const std::string& projectId, const std::string& name) {
    Api::Projects::update(*api, projectId, {name});
    service.clearRequests();
  }

  std::string serverName(const std::string& projectId) {
    return (*service.findProject(projectId))["name"].get<std::string>();
  }

  std::vector<devservice::LoggedRequest> renames() const { return requestsWith("PUT"); }

  // The server id of the file at `filepath` in the project p-1, as its row holds it.
  std::string assetIdOf(const std::string& filepath) {
    for (const auto& row : cd->loadProjectAssets("p-1")) {
      if (row.apiFilePath == filepath && row.apiAssetId) return *row.apiAssetId;
    }
    ADD_FAILURE() << "no row for " << filepath;
    return "";
  }

  store::CDProjectReadOnly album;
};

TEST_F(ProjectRenamedTest, AFolderRenamedLocallyRenamesTheProjectWhenThePermissionsAllowIt) {
  struct Case {
    std::string label;
    std::optional<std::string> permissions;
    bool sent;
  };
  const Case cases[] = {
      {"no permissions on the row", std::nullopt, true},
      {"settings.edit listed", "assets.view,settings.edit", true},
      // A plain text search: a longer name that holds it counts.
      {"settings.edit inside a longer name", "assets.view,project.settings.edit.all", true},
      {"settings.edit missing", "assets.view,assets.edit", false},
      {"no permission at all", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    syncedAlbum(c.permissions);
    std::filesystem::rename(syncDirectory / "Album", syncDirectory / "Record");
    service.clearRequests();

    runPass();

    EXPECT_THAT(renames(), SizeIs(c.sent ? 1 : 0));
    if (c.sent) EXPECT_EQ(nlohmann::json::parse(renames()[0].bodyExcerpt), nlohmann::json({{"name", "Record"}}));
    EXPECT_EQ(serverName("p-1"), c.sent ? "Record" : "Album");
    const auto row = projectRowAt("Record");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->apiName, c.sent ? "Record" : "Album");
    EXPECT_EQ(row->syncStatus, "Synced");
    EXPECT_EQ(statusOf(syncDirectory / "Record"), "Synced");
    EXPECT_THAT(requestsWith("POST"), IsEmpty()) << "the project's file is no new file";

    // Nothing is left to do: without the permission the names go on differing quietly.
    service.clearRequests();
    runPass();
    EXPECT_THAT(renames(), IsEmpty());
    EXPECT_EQ(projectRowAt("Record")->apiName, c.sent ? "Record" : "Album");

    cd->eraseUserRecords();
    std::filesystem::remove_all(syncDirectory / "Record");
    Api::Projects::delete_(*api, "p-1");
  }
}

TEST_F(ProjectRenamedTest, ALocalRenameTheServerRefusesDoesNotBlockTheFolderAndIsSentUntilTheServerTakesIt) {
  struct Case {
    std::string label;
    std::function<void()> fault;
    std::string status;
    std::string logLine;
  };
  const Case cases[] = {
      {"server error", [&] { service.answerWith({"PUT", "/v0.1/projects/p-1"}, {.status = 500}); },
       "FailedWithApiError", "Error renaming project on server: The request failed with status code 500"},
      {"request refused, not for permission",
       [&] { service.answerWith({"PUT", "/v0.1/projects/p-1"}, {.status = 409}); }, "FailedWithApiError",
       "Error renaming project on server: The request failed with status code 409"},
      {"connection dropped", [&] { service.dropRequests({"PUT", "/v0.1/projects/p-1"}, 0); }, "FailedWithApiError",
       "Error renaming project on server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    syncedAlbum();
    const auto record = syncDirectory / "Record";
    std::filesystem::rename(syncDirectory / "Album", record);
    c.fault();
    service.clearRequests();

    runPass();

    EXPECT_THAT(renames(), SizeIs(1));
    EXPECT_EQ(serverName("p-1"), "Album");
    const auto row = cd->loadProjects().at(0);
    EXPECT_EQ(row.filePath, "Record") << "the row follows the folder at once";
    EXPECT_EQ(row.apiName, "Album");
    EXPECT_EQ(statusOf(record), c.status);
    EXPECT_TRUE(logged(c.logLine));

    // While the server still refuses, the folder's files sync and the rename is sent again.
    writeFile(record / "take.wav", "take, edited");
    setModificationTime(record / "take.wav", clock.now() + std::chrono::minutes(1));
    writeFile(record / "new.wav", "new locally");
    seedServerAsset("p-1", "from server.wav", "new on the server");
    service.clearRequests();

    runPass();

    EXPECT_THAT(renames(), SizeIs(1)) << "the rename is sent again";
    EXPECT_EQ(service.assetContent(assetIdOf("take.wav")), "take, edited");
    std::vector<std::string> serverPaths;
    for (const auto& asset : cd->loadProjectAssets("p-1")) serverPaths.push_back(asset.apiFilePath.value_or(""));
    EXPECT_THAT(serverPaths, ::testing::UnorderedElementsAre("take.wav", "new.wav", "from server.wav"));
    EXPECT_EQ(readFile(record / "from server.wav"), "new on the server");
    EXPECT_FALSE(std::filesystem::exists(syncDirectory / "Album")) << "the old folder came back";
    EXPECT_THAT(requestsWith("DELETE"), IsEmpty());
    EXPECT_EQ(statusOf(record), c.status);
    EXPECT_EQ(statusOf(record / "new.wav"), "Synced");

    // The server takes the rename once it answers again, and then nothing is left to send.
    service.clearFaults();
    runPass();
    EXPECT_EQ(serverName("p-1"), "Record");
    const auto renamed = cd->loadProjects().at(0);
    EXPECT_EQ(renamed.filePath, "Record");
    EXPECT_EQ(renamed.apiName, "Record");
    EXPECT_EQ(renamed.syncStatus, "Synced");
    EXPECT_EQ(statusOf(record), "Synced");

    service.clearRequests();
    runPass();
    EXPECT_THAT(renames(), IsEmpty());
    EXPECT_THAT(requestsWith("POST"), IsEmpty());

    cd->eraseUserRecords();
    std::filesystem::remove_all(record);
    Api::Projects::delete_(*api, "p-1");
  }
}

TEST_F(ProjectRenamedTest, ALocalRenameTheServerRefusesForLackOfPermissionStaysLocalAndIsNotSentAgain) {
  syncedAlbum();
  const auto mine = syncDirectory / "Mine";
  std::filesystem::rename(syncDirectory / "Album", mine);
  service.answerWith({"PUT", "/v0.1/projects/p-1"}, {.status = 403});

  runPass();

  EXPECT_THAT(renames(), SizeIs(1));
  auto row = cd->loadProjects().at(0);
  EXPECT_EQ(row.filePath, "Mine");
  EXPECT_EQ(row.apiName, "Album");
  EXPECT_EQ(row.syncStatus, "Synced");
  EXPECT_EQ(statusOf(mine), "Synced");
  EXPECT_TRUE(logged("Project rename refused by the server, the folder keeps its name locally"));

  writeFile(mine / "take.wav", "take, edited");
  setModificationTime(mine / "take.wav", clock.now() + std::chrono::minutes(1));
  service.clearRequests();
  runPass();

  EXPECT_THAT(renames(), IsEmpty()) << "a refused permission is not asked again";
  EXPECT_EQ(serverName("p-1"), "Album");
  EXPECT_EQ(service.assetContent(assetIdOf("take.wav")), "take, edited");
  row = cd->loadProjects().at(0);
  EXPECT_EQ(row.filePath, "Mine");
  EXPECT_EQ(row.syncStatus, "Synced");
}

TEST_F(ProjectRenamedTest, AServerRenameMadeWhileALocalRenameIsOwedWinsAndIsNotReverted) {
  syncedAlbum();
  const auto record = syncDirectory / "Record";
  std::filesystem::rename(syncDirectory / "Album", record);
  service.answerWith({"PUT", "/v0.1/projects/p-1"}, {.status = 500});
  runPass();
  service.clearFaults();
  renameOnServer("p-1", "Studio");

  runPass();
  service.clearRequests();
  runPass();

  EXPECT_THAT(renames(), IsEmpty()) << "the server's newer name was reverted";
  EXPECT_EQ(serverName("p-1"), "Studio");
  // The rename the server never took gives way on disk too.
  EXPECT_FALSE(std::filesystem::exists(record));
  EXPECT_EQ(readFile(syncDirectory / "Studio" / "take.wav"), "take");
  const auto row = cd->loadProjects().at(0);
  EXPECT_EQ(row.apiName, "Studio");
  EXPECT_EQ(row.filePath, "Studio");
  EXPECT_EQ(row.syncStatus, "Synced");
  EXPECT_EQ(statusOf(syncDirectory / "Studio"), "Synced");
}

TEST_F(ProjectRenamedTest, RenamesOnBothSidesWhileTheServerRefusesEndWithTheServersNameOnBothSides) {
  struct Case {
    std::string label;
    // What lies in the sync folder under the server's new name before the pass that sees it.
    std::function<void()> inTheWay;
    std::string finalFolder;
  };
  const Case cases[] = {
      {"the server's name is free", [] {}, "ServerName"},
      {"an untracked file holds the server's name",
       [&] { writeFile(syncDirectory / "ServerName", "an untracked scrap"); }, "ServerName copy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto alpha = syncedProject("p-1", "Alpha");
    const auto s = syncedFile(&alpha, "s.txt", "first");
    service.answerWith({"PUT", "/v0.1/projects/p-1"}, {.status = 500});

    // The folder that holds the project now, whatever its name.
    const auto projectFolder = [&] {
      std::vector<std::string> folders;
      for (const auto& entry : std::filesystem::directory_iterator(syncDirectory)) {
        if (entry.is_directory()) folders.push_back(entry.path().filename().string());
      }
      EXPECT_THAT(folders, SizeIs(1));
      return folders.empty() ? std::string() : folders[0];
    };
    // The row and the folder say "Synced" only where the folder carries the server's name as the
    // free-name rule gives it.
    const auto syncedOnlyWhereNamesAgree = [&](const std::string& when) {
      SCOPED_TRACE(when);
      const auto row = cd->loadProjects().at(0);
      const std::string folderName = projectFolder();
      const bool agree = serverName("p-1") == "ServerName" && folderName == c.finalFolder &&
                         row.apiName == "ServerName" && row.filePath == c.finalFolder;
      if (!agree) {
        EXPECT_NE(row.syncStatus, "Synced") << "folder " << folderName << ", server " << serverName("p-1");
        EXPECT_NE(statusOf(syncDirectory / folderName), "Synced") << folderName;
      }
    };

    std::filesystem::rename(syncDirectory / "Alpha", syncDirectory / "Beta");
    runPass();
    syncedOnlyWhereNamesAgree("renamed to Beta");

    std::filesystem::rename(syncDirectory / "Beta", syncDirectory / "Gamma");
    writeFile(syncDirectory / "Gamma" / "s.txt", "edited");
    setModificationTime(syncDirectory / "Gamma" / "s.txt", clock.now() + std::chrono::minutes(1));
    runPass();
    syncedOnlyWhereNamesAgree("renamed to Gamma");
    EXPECT_EQ(service.assetContent(*s.apiAssetId), "edited");
    EXPECT_EQ(serverName("p-1"), "Alpha");

    // Someone renames the project on the server while the server still refuses this client's rename,
    // and the user edits the file again before the next pass.
    service.renameProject("p-1", "ServerName");
    c.inTheWay();
    writeFile(syncDirectory / "Gamma" / "s.txt", "edited again");
    setModificationTime(syncDirectory / "Gamma" / "s.txt", clock.now() + std::chrono::minutes(2));

    for (int pass = 1; pass <= 4; ++pass) {
      SCOPED_TRACE("pass " + std::to_string(pass) + " after the server's rename");
      if (pass == 3) restart();
      service.clearRequests();
      runPass();

      syncedOnlyWhereNamesAgree("after the server's rename");
      EXPECT_EQ(projectFolder(), c.finalFolder);
      EXPECT_EQ(readFile(syncDirectory / c.finalFolder / "s.txt"), "edited again");
      EXPECT_EQ(serverName("p-1"), "ServerName");
      const auto row = cd->loadProjects().at(0);
      EXPECT_EQ(row.apiName, "ServerName");
      EXPECT_EQ(row.filePath, c.finalFolder);
      EXPECT_EQ(row.syncStatus, "Synced");
      EXPECT_EQ(statusOf(syncDirectory / c.finalFolder), "Synced");
      EXPECT_EQ(statusOf(syncDirectory / c.finalFolder / "s.txt"), "Synced");
      EXPECT_FALSE(statusOf(syncDirectory / "Gamma")) << "a badge left for a folder that is gone";
      EXPECT_THAT(renames(), IsEmpty()) << "the name the server lost to its own rename is sent again";
      // The edit goes up once, into the folder under its new name; nothing else of the project is sent.
      std::vector<std::string> projectPosts;
      for (const auto& request : requestsWith("POST")) {
        if (request.target.rfind("/v0.1/projects", 0) == 0) projectPosts.push_back(request.target);
      }
      if (pass == 1) {
        EXPECT_THAT(projectPosts, ::testing::ElementsAre("/v0.1/projects/p-1/assets/" + *s.apiAssetId + "/versions"));
      } else {
        EXPECT_THAT(projectPosts, IsEmpty());
      }
    }
    EXPECT_EQ(service.assetContent(*s.apiAssetId), "edited again");

    service.clearFaults();
    cd->eraseUserRecords();
    for (const auto& entry : std::filesystem::directory_iterator(syncDirectory)) std::filesystem::remove_all(entry);
    Api::Projects::delete_(*api, "p-1");
  }
}

TEST_F(ProjectRenamedTest, AServerRenameMovesTheFolderThatCarriesTheOldServerName) {
  syncedAlbum();
  renameOnServer("p-1", "Record");

  runPass();

  EXPECT_FALSE(std::filesystem::exists(syncDirectory / "Album"));
  EXPECT_EQ(readFile(syncDirectory / "Record" / "take.wav"), "take");
  const auto row = cd->loadProjects().at(0);
  EXPECT_EQ(row.apiName, "Record");
  EXPECT_EQ(row.filePath, "Record");
  EXPECT_EQ(row.syncStatus, "Synced");
  EXPECT_EQ(statusOf(syncDirectory / "Record"), "Synced");
  EXPECT_TRUE(logged("Resolved: Renamed server project: Album to: Record"));
  EXPECT_THAT(renames(), IsEmpty()) << "nothing goes back to the server";
  EXPECT_THAT(requestsWith("POST"), IsEmpty());
}

TEST_F(ProjectRenamedTest, AServerNameWithAColonMovesTheFolderOnceAndThenOnlyTheRowFollows) {
  syncedAlbum();
  renameOnServer("p-1", "Live: 2024");

  runPass();

  EXPECT_TRUE(std::filesystem::is_directory(syncDirectory / "Live  2024"));
  auto row = cd->loadProjects().at(0);
  EXPECT_EQ(row.apiName, "Live: 2024");
  EXPECT_EQ(row.filePath, "Live  2024");

  renameOnServer("p-1", "Studio");
  runPass();

  EXPECT_TRUE(std::filesystem::is_directory(syncDirectory / "Live  2024"));
  EXPECT_FALSE(std::filesystem::exists(syncDirectory / "Studio"));
  row = cd->loadProjects().at(0);
  EXPECT_EQ(row.apiName, "Studio");
  EXPECT_EQ(row.filePath, "Live  2024");
  EXPECT_EQ(row.syncStatus, "Synced");
}

TEST_F(ProjectRenamedTest, AFolderRenamedWithoutThePermissionKeepsItsNameWhenTheServerRenamesTheProject) {
  syncedAlbum("assets.view");
  std::filesystem::rename(syncDirectory / "Album", syncDirectory / "Mine");
  runPass();
  renameOnServer("p-1", "Record");

  runPass();

  EXPECT_TRUE(std::filesystem::is_directory(syncDirectory / "Mine"));
  EXPECT_FALSE(std::filesystem::exists(syncDirectory / "Record"));
  const auto row = cd->loadProjects().at(0);
  EXPECT_EQ(row.apiName, "Record");
  EXPECT_EQ(row.filePath, "Mine");
  EXPECT_EQ(row.syncStatus, "Synced");
}

TEST_F(ProjectRenamedTest, TheFolderFollowsWhenItsNameIsTheOldServerNameInAnotherUnicodeForm) {
  const std::string composed = "Caf\xC3\xA9";
  const std::string decomposed = "Cafe\xCC\x81";
  const auto row = syncedProject("p-1", decomposed);
  cd->updateProject(row, [&](store::CDProject& project) { project.apiName = composed; });
  renameOnServer("p-1", "Bar");

  runPass();

  EXPECT_TRUE(std::filesystem::is_directory(syncDirectory / "Bar"));
  EXPECT_FALSE(std::filesystem::exists(syncDirectory / decomposed));
  EXPECT_EQ(cd->loadProjects().at(0).filePath, "Bar");
}

TEST_F(ProjectRenamedTest, AServerRenameToANameTakenByAnotherRowOrAnUntrackedItemMovesTheFolderToACopyName) {
  syncedAlbum();
  syncedProject("p-2", "Record");
  writeFile(syncDirectory / "Record copy", "an untracked scrap");
  renameOnServer("p-1", "Record");

  runPass();

  EXPECT_TRUE(std::filesystem::is_directory(syncDirectory / "Record copy 2"));
  EXPECT_EQ(readFile(syncDirectory / "Record copy"), "an untracked scrap");
  const auto moved = projectRowAt("Record copy 2");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->apiProjectId, "p-1");
  EXPECT_EQ(moved->apiName, "Record");
  EXPECT_EQ(projectRowAt("Record")->apiProjectId, "p-2");
}

TEST_F(ProjectRenamedTest, AFolderThatCouldNotMoveKeepsTheOldServerNameInTheRowAndMovesInTheNextPass) {
  syncedAlbum();
  renameOnServer("p-1", "Record");
  // The folder is away while the change runs, as if moved after the listing.
  const auto aside = folder.path() / "aside";
  std::filesystem::rename(syncDirectory / "Album", aside);
  ServerProjectRenamed folderMove(cd, DiskItem(syncDirectory, "Album", true, *album.systemFileId, clock.now()), album,
                                  serverProject("p-1", "Record"), ResolutionPriority::projects, changeServices());
  try {
    folderMove.resolve();
    ADD_FAILURE() << "resolved";
  } catch (const std::filesystem::filesystem_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    folderMove.recordFailure(std::current_exception());
  }
  auto row = cd->loadProjects().at(0);
  EXPECT_EQ(row.apiName, "Album");
  EXPECT_EQ(row.filePath, "Album");
  EXPECT_EQ(row.syncStatus, "SyncFailed");
  EXPECT_EQ(statusOf(syncDirectory / "Album"), "SyncFailed");

  std::filesystem::rename(aside, syncDirectory / "Album");
  runPass();

  EXPECT_TRUE(std::filesystem::is_directory(syncDirectory / "Record"));
  row = cd->loadProjects().at(0);
  EXPECT_EQ(row.apiName, "Record");
  EXPECT_EQ(row.filePath, "Record");
  EXPECT_EQ(row.syncStatus, "Synced");
}

TEST_F(ProjectRenamedTest, AFolderWhoseOwedNameCouldNotGiveWayToTheServersNameStaysOwedAndMovesInTheNextPass) {
  syncedAlbum();
  std::filesystem::rename(syncDirectory / "Album", syncDirectory / "Record");
  service.answerWith({"PUT", "/v0.1/projects/p-1"}, {.status = 500});
  runPass();
  const auto owing = cd->loadProjects().at(0);
  ASSERT_EQ(owing.filePath, "Record");
  ASSERT_EQ(owing.syncStatus, "Uploading");
  service.renameProject("p-1", "Studio");
  // The folder is away while the change runs, as if moved after the listing.
  const auto aside = folder.path() / "aside";
  std::filesystem::rename(syncDirectory / "Record", aside);
  ServerProjectRenamed folderMove(cd, DiskItem(syncDirectory, "Record", true, *owing.systemFileId, clock.now()),
                                  owing, serverProject("p-1", "Studio"), ResolutionPriority::projects,
                                  changeServices());
  try {
    folderMove.resolve();
    ADD_FAILURE() << "resolved";
  } catch (const std::filesystem::filesystem_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    folderMove.recordFailure(std::current_exception());
  }
  auto row = cd->loadProjects().at(0);
  EXPECT_EQ(row.apiName, "Album");
  EXPECT_EQ(row.filePath, "Record");
  EXPECT_EQ(row.syncStatus, "Uploading") << "the folder's name is still not the server's";
  EXPECT_EQ(statusOf(syncDirectory / "Record"), "SyncFailed");

  std::filesystem::rename(aside, syncDirectory / "Record");
  service.clearRequests();
  runPass();

  EXPECT_THAT(renames(), IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(syncDirectory / "Record"));
  EXPECT_EQ(readFile(syncDirectory / "Studio" / "take.wav"), "take");
  row = cd->loadProjects().at(0);
  EXPECT_EQ(row.apiName, "Studio");
  EXPECT_EQ(row.filePath, "Studio");
  EXPECT_EQ(row.syncStatus, "Synced");
  EXPECT_EQ(serverName("p-1"), "Studio");
}

TEST_F(ProjectRenamedTest, AServerNameThatGivesNoFolderOfItsOwnFailsTheRenameAndMovesNothing) {
  for (const std::string name : {"", "..", ".secret"}) {
    SCOPED_TRACE("name \"" + name + "\"");
    syncedAlbum();
    renameOnServer("p-1", name);

    runPass();

    EXPECT_TRUE(std::filesystem::is_directory(syncDirectory / "Album"));
    EXPECT_EQ(readFile(syncDirectory / "Album" / "take.wav"), "take");
    const auto row = cd->loadProjects().at(0);
    EXPECT_EQ(row.apiName, "Album");
    EXPECT_EQ(row.filePath, "Album");
    EXPECT_EQ(row.syncStatus, "SyncFailed");
    EXPECT_EQ(statusOf(syncDirectory / "Album"), "SyncFailed");

    cd->eraseUserRecords();
    std::filesystem::remove_all(syncDirectory / "Album");
    Api::Projects::delete_(*api, "p-1");
  }
}

}  // namespace
}  // namespace tessary::test
