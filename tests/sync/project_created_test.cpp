// New projects both ways, through the app's sync pass against a real folder, store and devservice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "api/api_error.h"
#include "sync/changes/local_project_created.h"
#include "sync/changes/project_folders.h"
#include "sync/changes/server_project_created.h"
#include "sync/diff_error.h"
#include "sync/sync_date.h"
#include "tests/sync/real_pass_fixture.h"

namespace tessary::test {
namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;

class ProjectCreatedTest : public RealPassFixture {
 protected:
  std::set<std::string> syncFolderNames() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(syncDirectory)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  std::shared_ptr<ServerProjectCreated> serverProjectChange(const Api::Projects::Models::Project& project) {
    return std::make_shared<ServerProjectCreated>(cd, project, ResolutionPriority::projects, std::nullopt,
                                                  changeServices(), clock);
  }
};

TEST_F(ProjectCreatedTest, ANewLocalFolderWithTwoFilesBecomesOneProjectAndTwoAssetsInOnePass) {
  const auto a = diskFileAt("Album/a.txt", "first");
  const auto b = diskFileAt("Album/mix/b.txt", "second");
  const auto folder = syncDirectory / "Album";

  runPass();

  const auto projectPosts = [&] {
    std::vector<devservice::LoggedRequest> posts;
    for (const auto& request : requestsWith("POST")) {
      if (request.target == "/v0.1/projects") posts.push_back(request);
    }
    return posts;
  }();
  ASSERT_THAT(projectPosts, SizeIs(1));
  EXPECT_EQ(nlohmann::json::parse(projectPosts[0].bodyExcerpt), nlohmann::json({{"name", "Album"}}));

  const auto rows = cd->loadProjects();
  ASSERT_THAT(rows, SizeIs(1));
  const auto& row = rows[0];
  ASSERT_TRUE(row.apiProjectId);
  const auto server = service.findProject(*row.apiProjectId);
  ASSERT_TRUE(server);
  EXPECT_EQ((*server)["name"], "Album");
  EXPECT_EQ(row.apiName, "Album");
  EXPECT_EQ(row.filePath, "Album");
  EXPECT_EQ(row.systemFileId, fileNumberOf(folder));
  EXPECT_EQ(row.syncStatus, "Synced");
  EXPECT_EQ(row.lastSyncDate, formatSyncDate(clock.now()));
  EXPECT_EQ(row.apiUserPermissions, server->get<Api::Projects::Models::Project>().joinedUserPermissions());
  EXPECT_EQ(row.apiTags, "");
  EXPECT_EQ(row.apiGenres, "");
  EXPECT_EQ(statusOf(folder), "Synced");

  const auto assets = cd->loadProjectAssets(*row.apiProjectId);
  ASSERT_THAT(assets, SizeIs(2));
  std::set<std::string> paths;
  for (const auto& asset : assets) {
    paths.insert(*asset.apiFilePath);
    EXPECT_EQ(asset.syncStatus, "Synced");
  }
  EXPECT_EQ(paths, (std::set<std::string>{"a.txt", "mix/b.txt"}));
  EXPECT_EQ(statusOf(a), "Synced");
  EXPECT_EQ(statusOf(b), "Synced");
  EXPECT_TRUE(logged("Resolved: New local project: Album"));
  EXPECT_TRUE(capture.belowMinimum().contains("Updating project in database"));
}

TEST_F(ProjectCreatedTest, AServerErrorOnProjectCreationUploadsNoFileOfItAnywhereAndTheNextPassRetries) {
  const auto a = diskFileAt("Album/a.txt", "first");
  const auto b = diskFileAt("Album/b.txt", "second");
  const auto folder = syncDirectory / "Album";
  service.answerWith({"POST", "/v0.1/projects"}, {.status = 500});

  runPass();

  const auto posts = requestsWith("POST");
  ASSERT_THAT(posts, SizeIs(1)) << "only the project's creation was sent";
  EXPECT_EQ(posts[0].target, "/v0.1/projects");
  EXPECT_THAT(cd->loadProjects(), IsEmpty());
  EXPECT_THAT(cd->loadScraps(), IsEmpty());
  EXPECT_EQ(statusOf(folder), "FailedWithApiError");
  // The files fail with the project's own cause, not with a row the failure removed.
  EXPECT_EQ(statusOf(a), "FailedWithApiError");
  EXPECT_EQ(statusOf(b), "FailedWithApiError");
  EXPECT_TRUE(logged("Error creating project on server: The request failed with status code 500"));

  service.clearFaults();
  runPass();

  const auto rows = cd->loadProjects();
  ASSERT_THAT(rows, SizeIs(1));
  EXPECT_EQ(rows[0].syncStatus, "Synced");
  EXPECT_THAT(cd->loadProjectAssets(*rows[0].apiProjectId), SizeIs(2));
  EXPECT_EQ(statusOf(a), "Synced");
}

TEST_F(ProjectCreatedTest, AProjectChangeThatFailedAnswersItsErrorToTheFilesThatAskForItsRow) {
  std::filesystem::create_directories(syncDirectory / "Album");
  service.answerWith({"POST", "/v0.1/projects"}, {.status = 503});
  LocalProjectCreated change(cd, DiskItem(syncDirectory, "Album", true, fileNumberOf(syncDirectory / "Album"), clock.now()),
                             ResolutionPriority::projects, std::nullopt, changeServices(), clock);

  EXPECT_THROW(change.resolve(), Api::ApiError);
  // Before the failure is recorded, and after it removed the row.
  EXPECT_THROW(change.getCdProject(), Api::ApiError);
  change.recordFailure(std::current_exception());
  EXPECT_THROW(change.getCdProject(), Api::ApiError);
  EXPECT_THAT(cd->loadProjects(), IsEmpty());

  const auto server = serverProject("p-9", "");
  const auto unusable = serverProjectChange(server);
  EXPECT_THROW(unusable->resolve(), UnusableProjectNameError);
  EXPECT_THROW(unusable->getCdProject(), UnusableProjectNameError);
}

TEST_F(ProjectCreatedTest, AFolderWhoseCreationWasCutShortIsCreatedOnTheServerWithItsOwnRow) {
  std::filesystem::create_directories(syncDirectory / "Album");
  cd->createProject([&](store::CDProject& row) {
    row.apiName = "Album";
    row.filePath = "Album";
    row.systemFileId = fileNumberOf(syncDirectory / "Album");
    row.syncStatus = "Uploading";
  });

  runPass();

  const auto rows = cd->loadProjects();
  ASSERT_THAT(rows, SizeIs(1));
  ASSERT_TRUE(rows[0].apiProjectId);
  EXPECT_TRUE(service.findProject(*rows[0].apiProjectId));
  EXPECT_EQ(rows[0].syncStatus, "Synced");
}

TEST_F(ProjectCreatedTest, ANewServerProjectBecomesAFolderNamedAfterItInOnePass) {
  service.seedProject({.ownerId = "user-1",
                       .projectId = "p-1",
                       .name = "Live: at home/remix",
                       .userPermissions = std::vector<std::optional<std::string>>{"assets.view", "settings.edit"},
                       .tags = {"rock", "live"},
                       .genres = {"pop"}});

  runPass();

  // The colon and its blank give two blanks; the slash, which no folder name can hold, a colon.
  const auto folder = syncDirectory / "Live  at home:remix";
  ASSERT_TRUE(std::filesystem::is_directory(folder));
  const auto row = projectRowAt("Live  at home:remix");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->apiName, "Live: at home/remix");
  EXPECT_EQ(row->apiProjectId, "p-1");
  EXPECT_EQ(row->systemFileId, fileNumberOf(folder));
  EXPECT_EQ(row->syncStatus, "Synced");
  EXPECT_EQ(row->apiUserPermissions, "assets.view,settings.edit");
  EXPECT_EQ(row->apiTags, "rock,live");
  EXPECT_EQ(row->apiGenres, "pop");
  EXPECT_EQ(row->lastSyncDate, formatSyncDate(clock.now()));
  ASSERT_TRUE(row->apiLastUpdateDate);
  EXPECT_TRUE(parseSyncDate(*row->apiLastUpdateDate));
  EXPECT_EQ(statusOf(folder), "Synced");
  EXPECT_TRUE(logged("Resolved: New server project: Live: at home/remix"));

  // Nothing is left to do.
  service.clearRequests();
  runPass();
  EXPECT_THAT(requestsWith("POST"), IsEmpty());
  EXPECT_THAT(cd->loadProjects(), SizeIs(1));
}

TEST_F(ProjectCreatedTest, ANewServerProjectBecomesAFolderWithItsFilesInOnePass) {
  seedServerProject("p-1", "Album");
  seedServerAsset("p-1", "a.txt", "first");
  seedServerAsset("p-1", "mix/b.txt", "second");

  runPass();

  const auto folder = syncDirectory / "Album";
  EXPECT_EQ(readFile(folder / "a.txt"), "first");
  EXPECT_EQ(readFile(folder / "mix" / "b.txt"), "second");
  ASSERT_TRUE(projectRowAt("Album"));
  const auto assets = cd->loadProjectAssets("p-1");
  ASSERT_THAT(assets, SizeIs(2));
  for (const auto& asset : assets) EXPECT_EQ(asset.syncStatus, "Synced");
  EXPECT_EQ(statusOf(folder), "Synced");
  EXPECT_EQ(statusOf(folder / "a.txt"), "Synced");
}

TEST_F(ProjectCreatedTest, AServerProjectWhoseFolderCannotBeMadeDownloadsNoneOfItsFiles) {
  seedServerProject("p-1", "");
  seedServerAsset("p-1", "a.txt", "first");

  runPass();

  EXPECT_EQ(syncFolderNames(), std::set<std::string>{});
  EXPECT_THAT(cd->loadProjects(), IsEmpty());
  EXPECT_THAT(cd->loadProjectAssets("p-1"), IsEmpty());
  // The file fails with the project's own cause.
  EXPECT_TRUE(logged("Error creating project asset locally: The server sent a project name that cannot name a folder"));
}

TEST_F(ProjectCreatedTest, AServerProjectWhoseNameARowHasGetsACopyName) {
  syncedProject("p-1", "Album");
  seedServerProject("p-2", "Album");

  runPass();

  const auto copy = projectRowAt("Album copy");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->apiProjectId, "p-2");
  EXPECT_EQ(copy->apiName, "Album");
  EXPECT_TRUE(std::filesystem::is_directory(syncDirectory / "Album copy"));
  EXPECT_EQ(projectRowAt("Album")->apiProjectId, "p-1");
}

TEST_F(ProjectCreatedTest, AnItemWithoutARowKeepsItsNameAndTheNewFolderTakesACopyName) {
  const std::string composedE = "\xC3\xA9";
  const std::string decomposedE = "e\xCC\x81";
  struct Case {
    std::string untracked;
    bool isFolder;
    std::string serverName;
    std::string expected;
  };
  const Case cases[] = {
      {"Album", true, "Album", "Album copy"},
      {"Demo", false, "Demo", "Demo copy"},
      // The same name in another Unicode form is the same name.
      {"Caf" + decomposedE, true, "Caf" + composedE, "Caf" + composedE + " copy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serverName);
    if (c.isFolder) {
      std::filesystem::create_directory(syncDirectory / c.untracked);
      writeFile(syncDirectory / c.untracked / "mine.txt", "mine");
    } else {
      writeFile(syncDirectory / c.untracked, "mine");
    }
    const auto change = serverProjectChange(serverProject("p-" + c.expected, c.serverName));

    change->resolve();

    EXPECT_EQ(change->getCdProject().filePath, c.expected);
    EXPECT_TRUE(std::filesystem::is_directory(syncDirectory / c.expected));
    EXPECT_TRUE(std::filesystem::is_empty(syncDirectory / c.expected));
    if (c.isFolder) {
      EXPECT_EQ(readFile(syncDirectory / c.untracked / "mine.txt"), "mine");
    }
  }
}

TEST_F(ProjectCreatedTest, AServerProjectNameThatGivesNoFolderOfItsOwnFailsAndTouchesNothing) {
  std::filesystem::create_directory(syncDirectory / "Album");
  for (const std::string name : {"", ".", "..", ".secret"}) {
    SCOPED_TRACE("name \"" + name + "\"");
    const auto before = syncFolderNames();
    const auto change = serverProjectChange(serverProject("p-1", name));

    try {
      change->resolve();
      ADD_FAILURE() << "resolved";
    } catch (const UnusableProjectNameError&) {
      change->recordFailure(std::current_exception());
    }

    EXPECT_EQ(syncFolderNames(), before);
    EXPECT_THAT(cd->loadProjects(), IsEmpty());
  }
}

TEST_F(ProjectCreatedTest, AServerProjectWithAnEmptyNameFailsInThePassAndIsTriedAgain) {
  seedServerProject("p-1", "");

  runPass();

  EXPECT_EQ(syncFolderNames(), std::set<std::string>{});
  EXPECT_THAT(cd->loadProjects(), IsEmpty());
  EXPECT_TRUE(logged("Error creating project locally: The server sent a project name that cannot name a folder: \"\""));
}

TEST_F(ProjectCreatedTest, AFolderThatCannotBeMadeLeavesNoRowAndTheNextPassTriesAgain) {
  seedServerProject("p-1", "Album");
  // Gone from under the pass, after its listing (moved away; the folder that comes back is the
  // chosen one, which a pass syncs).
  const auto away = folder.path() / "Tessary away";
  std::filesystem::rename(syncDirectory, away);
  const auto change = serverProjectChange(serverProject("p-1", "Album"));
  try {
    change->resolve();
    ADD_FAILURE() << "resolved";
  } catch (const std::filesystem::filesystem_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    change->recordFailure(std::current_exception());
  }
  EXPECT_THROW(change->getCdProject(), std::filesystem::filesystem_error);
  EXPECT_THAT(cd->loadProjects(), IsEmpty());

  std::filesystem::rename(away, syncDirectory);
  runPass();

  EXPECT_TRUE(std::filesystem::is_directory(syncDirectory / "Album"));
  ASSERT_TRUE(projectRowAt("Album"));
  EXPECT_EQ(projectRowAt("Album")->syncStatus, "Synced");
}

TEST_F(ProjectCreatedTest, AServerProjectWhoseFolderWasNeverMadeGetsItUnderTheNameItsRowKeeps) {
  seedServerProject("p-1", "Album");
  const auto stale = cd->createProject([](store::CDProject& row) {
    row.apiName = "Album";
    row.apiProjectId = "p-1";
    row.filePath = "Album";
    row.syncStatus = "Syncing";
  });

  runPass();

  const auto rows = cd->loadProjects();
  ASSERT_THAT(rows, SizeIs(1));
  EXPECT_EQ(rows[0].managedObjectId, stale.managedObjectId);
  EXPECT_EQ(rows[0].filePath, "Album");
  EXPECT_EQ(rows[0].systemFileId, fileNumberOf(syncDirectory / "Album"));
  EXPECT_EQ(rows[0].syncStatus, "Synced");
}

}  // namespace
}  // namespace tessary::test
