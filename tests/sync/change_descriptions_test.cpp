// What every change class tells the pass about itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sync/changes/local_file_created.h"
#include "sync/changes/local_file_deleted.h"
#include "sync/changes/local_file_modified.h"
#include "sync/changes/local_project_created.h"
#include "sync/changes/local_project_deleted.h"
#include "sync/changes/local_project_renamed.h"
#include "sync/changes/server_file_created.h"
#include "sync/changes/server_file_deleted.h"
#include "sync/changes/server_file_modified.h"
#include "sync/changes/server_project_created.h"
#include "sync/changes/server_project_deleted.h"
#include "sync/changes/server_project_renamed.h"
#include "sync/diff_error.h"
#include "sync/detection/existing_project.h"
#include "tests/sync/detection_fixture.h"

namespace tessary {
namespace {

using store::CDAssetReadOnly;
using store::CDProjectReadOnly;

// One row of the table. The change is built through `make` only inside the loop, under the row's
// SCOPED_TRACE, so a constructor that throws or misbehaves is reported with the row's name. The
// row also holds the log text, error text and priority expected back.
struct DescriptionCase {
  const char* name;
  std::function<std::shared_ptr<Diff>()> make;
  std::string logDescription;
  std::string errorDescription;
  ResolutionPriority priority;
};

class ChangeDescriptionsTest : public test::DetectionFixture {
 protected:
  // Every project row gets the server id "p1", so the asset rows below that name "p1" belong to
  // it. The display name goes to apiName and the folder to filePath; either may be left empty to
  // drive the "<unknown>" wording.
  static CDProjectReadOnly projectRow(std::optional<std::string> name, std::optional<std::string> filePath) {
    CDProjectReadOnly row;
    row.apiName = std::move(name);
    row.apiProjectId = "p1";
    row.filePath = std::move(filePath);
    return row;
  }
  // Every asset row gets the id "a1". Both the stored path and the project id may be missing; a
  // row without a project id is used by the cases as a scrap, one with "p1" as a file of `album`.
  static CDAssetReadOnly assetRow(std::optional<std::string> path, std::optional<std::string> projectId) {
    CDAssetReadOnly row;
    row.apiAssetId = "a1";
    row.apiFilePath = std::move(path);
    row.apiProjectId = std::move(projectId);
    return row;
  }

  // Name and folder are both "Album", so the project file paths in the log texts are the folder
  // joined to the row's path. For example, `inAlbum`'s "mix/a.txt" is logged as "Album/mix/a.txt"
  // in the deleted-project-asset case.
  const CDProjectReadOnly album = projectRow("Album", "Album");
  // Has neither a name nor a folder. Every case built on it expects "<unknown>" where the old
  // project name or old path would go.
  const CDProjectReadOnly withoutFolder = projectRow(std::nullopt, std::nullopt);
  // Belongs to `album` through the shared id "p1". Its stored path "mix/a.txt" is the old path
  // that renames and deletions report.
  const CDAssetReadOnly inAlbum = assetRow("mix/a.txt", "p1");
  // Has a path but no project, so its old path is logged bare, as "a.txt", with no folder in
  // front.
  const CDAssetReadOnly scrapRow = assetRow("a.txt", std::nullopt);
  // Has no path and no project; the scrap deletion built on it expects "<unknown>" for the file.
  const CDAssetReadOnly withoutPath = assetRow(std::nullopt, std::nullopt);
  // The server's model of the same project "p1", given to the changes that also need the server's
  // side.
  const Api::Projects::Models::Project serverAlbum = test::serverProject("p1", "Album");

  // The two flags pick the wording of a modification log. Content alone gives "modified " with a
  // trailing space, filename alone gives "renamed from: <old>", and both give "modified and
  // renamed from: <old>".
  static constexpr ModificationType content{.content = true, .filename = false};
  static constexpr ModificationType renamed{.content = false, .filename = true};
  static constexpr ModificationType both{.content = true, .filename = true};
  // Each case passes one of these two priorities into its constructor and expects the same value
  // back from priority(). File changes use `assets` and project changes use `projects`.
  static constexpr auto assets = ResolutionPriority::assets;
  static constexpr auto projects = ResolutionPriority::projects;
};

TEST_F(ChangeDescriptionsTest, EachChangeGivesItsLogAndErrorDescriptionAndPriority) {
  // A created file given this ExistingProject is treated as a project file. The same constructor
  // given nullptr instead yields the scrap wording: "asset" rather than "project asset" in the
  // local error text, and "scrap" in the server texts.
  const auto future = std::make_shared<ExistingProject>(album);
  const std::vector<DescriptionCase> cases = {
      {"new local project asset",
       [&] { return std::make_shared<LocalFileCreated>(cd, diskFile("Album/sub/b.txt", "1"), future, assets, std::nullopt,
                                                   changeServices()); },
       "New local file: Album/sub/b.txt", "Error creating project asset on server", assets},
      {"new local scrap",
       [&] { return std::make_shared<LocalFileCreated>(cd, diskFile("b.txt", "1"), nullptr, assets, std::nullopt,
                                                   changeServices()); },
       "New local file: b.txt", "Error creating asset on server", assets},
      {"local content change",
       [&] {
         // The log names the file by its path on disk. The error text, unlike the scrap case
         // further down, says "project asset" because a project is given.
         return std::make_shared<LocalFileModified>(cd, content, diskFile("Album/mix/a.txt", "1"), inAlbum, album,
                                                    assets,
                                                    changeServices());
       },
       "Local file Album/mix/a.txt modified ", "Error modifying project asset on server", assets},
      {"local rename",
       [&] {
         // The new path comes from the disk file, the old one from the folder plus the row's path.
         // Here that is "Album" + "/" + "mix/a.txt" against the new "Album/mix/b.txt".
         return std::make_shared<LocalFileModified>(cd, renamed, diskFile("Album/mix/b.txt", "1"), inAlbum, album,
                                                    assets,
                                                    changeServices());
       },
       "Local file Album/mix/b.txt renamed from: Album/mix/a.txt", "Error modifying project asset on server", assets},
      {"local rename and content change of a scrap",
       [&] {
         // With no project the old path is the row's own "a.txt", and both flags give the combined
         // "modified and renamed" wording.
         return std::make_shared<LocalFileModified>(cd, both, diskFile("b.txt", "1"), scrapRow, std::nullopt,
                                                    assets,
                                                    changeServices());
       },
       "Local file b.txt modified and renamed from: a.txt", "Error modifying asset on server", assets},
      {"local rename from an unknown path",
       [&] {
         // The row still has its path, but the project has no folder, so the old path is reported
         // as "<unknown>". The error text still names a project asset.
         return std::make_shared<LocalFileModified>(cd, renamed, diskFile("Album/b.txt", "1"), inAlbum, withoutFolder,
                                                    assets,
                                                    changeServices());
       },
       "Local file Album/b.txt renamed from: <unknown>", "Error modifying project asset on server", assets},
      {"deleted project asset",
       [&] {
         // The server asset is passed alongside, but the logged path is built from the local
         // project folder and the row.
         return std::make_shared<LocalFileDeleted>(cd, inAlbum, album, test::serverAsset("a1", "mix/a.txt"),
                                                   assets, changeServices());
       },
       "Deleted local file: Album/mix/a.txt", "Error deleting file on server", assets},
      {"deleted scrap without a stored path",
       [&] {
         // With neither a stored path nor a project there is no path to build, so the file is
         // named "<unknown>".
         return std::make_shared<LocalFileDeleted>(cd, withoutPath, std::nullopt, test::serverAsset("a1", "a.txt"),
                                                   assets, changeServices());
       },
       "Deleted local file: <unknown>", "Error deleting file on server", assets},
      {"new server project asset",
       [&] { return std::make_shared<ServerFileCreated>(cd, test::serverAsset("a1", "sub/c.txt"), future, assets,
                                                    std::nullopt, changeServices()); },
       "New server project asset: sub/c.txt", "Error creating project asset locally", assets},
      {"new server scrap",
       [&] { return std::make_shared<ServerFileCreated>(cd, test::serverAsset("a1", "c.txt"), nullptr, assets,
                                                    std::nullopt, changeServices()); },
       "New server scrap: c.txt", "Error creating scrap locally", assets},
      {"server content change",
       [&] {
         // Same inputs as the local content change plus the server's asset and project. The
         // expected error text is the same as for the local modification.
         return std::make_shared<ServerFileModified>(cd, content, diskFile("Album/mix/a.txt", "1"), inAlbum, album,
                                                     test::serverAsset("a1", "mix/a.txt"), serverAlbum, assets,
                                                     changeServices());
       },
       "Server file Album/mix/a.txt modified ", "Error modifying project asset on server", assets},
      {"server rename of a scrap, named by the server's path",
       [&] {
         // The disk file and the row still say "a.txt" while the server asset says "b.txt". The
         // log takes the new name from the server's path and the old one from the row.
         return std::make_shared<ServerFileModified>(cd, both, diskFile("a.txt", "1"), scrapRow, std::nullopt,
                                                     test::serverAsset("a1", "b.txt"), std::nullopt, assets,
                                                     changeServices());
       },
       "Server file b.txt modified and renamed from: a.txt", "Error modifying asset on server", assets},
      {"deleted server file",
       [&] { return std::make_shared<ServerFileDeleted>(cd, diskFile("Album/mix/a.txt", "1"), inAlbum, assets,
                                                    changeServices()); },
       "Deleted server file: Album/mix/a.txt", "Error deleting local file", assets},
      {"new local project",
       [&] { return std::make_shared<LocalProjectCreated>(cd, diskFolder("Album", "1"), projects, std::nullopt,
                                                      changeServices()); },
       "New local project: Album", "Error creating project on server", projects},
      {"new server project",
       [&] { return std::make_shared<ServerProjectCreated>(cd, test::serverProject("p1", "Album: live"), projects,
                                                       std::nullopt, changeServices()); },
       "New server project: Album: live", "Error creating project locally", projects},
      {"local project rename",
       [&] { return std::make_shared<LocalProjectRenamed>(cd, diskFolder("Record", "1"), album, projects,
                                                      changeServices()); },
       "Renamed local project from: Album to: Record", "Error renaming project on server", projects},
      {"local project rename of a row without a folder name",
       [&] { return std::make_shared<LocalProjectRenamed>(cd, diskFolder("Record", "1"), withoutFolder, projects,
                                                      changeServices()); },
       "Renamed local project from: <unknown> to: Record", "Error renaming project on server", projects},
      {"server project rename",
       [&] {
         // The old name comes from the stored row ("Album") and the new one from the server model
         // ("Album 2"). The folder on disk is still "Album".
         return std::make_shared<ServerProjectRenamed>(cd, diskFolder("Album", "1"), album,
                                                       test::serverProject("p1", "Album 2"), projects,
                                                       changeServices());
       },
       "Renamed server project: Album to: Album 2", "Error renaming local project", projects},
      {"server project rename of a row without a server name",
       [&] {
         // The disk folder is "Album", yet the old name is "<unknown>", because the stored row has
         // no name.
         return std::make_shared<ServerProjectRenamed>(cd, diskFolder("Album", "1"), withoutFolder,
                                                       test::serverProject("p1", "Album 2"), projects,
                                                       changeServices());
       },
       "Renamed server project: <unknown> to: Album 2", "Error renaming local project", projects},
      {"deleted local project", [&] { return std::make_shared<LocalProjectDeleted>(cd, album, serverAlbum, projects,
                                                      changeServices()); },
       "Deleted local project: Album", "Error marking project as hidden", projects},
      {"deleted local project without a folder name",
       [&] { return std::make_shared<LocalProjectDeleted>(cd, withoutFolder, serverAlbum, projects,
                                                      changeServices()); },
       "Deleted local project: <unknown>", "Error marking project as hidden", projects},
      {"deleted server project",
       [&] { return std::make_shared<ServerProjectDeleted>(cd, diskFolder("Album", "1"), album, projects,
                                                       changeServices()); },
       "Deleted server project: Album", "Error deleting local project", projects},
  };
  // Each change is built fresh and asked for its three descriptions, so no case depends on
  // another's object.
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const auto change = testCase.make();
    EXPECT_EQ(change->logDescription(), testCase.logDescription);
    EXPECT_EQ(change->errorDescription(), testCase.errorDescription);
    EXPECT_EQ(change->priority(), testCase.priority);
  }
}

// A project created by one of these changes has no stored row until the change has run. Asking for
// it throws a DiffError whose text says, by upload or download, which side's assets came too
// early.
TEST_F(ChangeDescriptionsTest, AProjectCreatingChangeHasNoRowToGiveBeforeItRan) {
  // Built with no prior run, so getCdProject has nothing to return.
  const LocalProjectCreated local(cd, diskFolder("Album", "1"), projects, std::nullopt, changeServices());
  try {
    // Reaching the next line means a row came back, which the case counts as a failure.
    local.getCdProject();
    ADD_FAILURE() << "gave a row";
  } catch (const DiffError& error) {
    EXPECT_STREQ(error.what(), "Attempt to upload assets before project");
  }
  // Same check for the server-side creation, which expects "download" where the local one expects
  // "upload".
  const ServerProjectCreated server(cd, serverAlbum, projects, std::nullopt, changeServices());
  try {
    server.getCdProject();
    ADD_FAILURE() << "gave a row";
  } catch (const DiffError& error) {
    EXPECT_STREQ(error.what(), "Attempt to download assets before project");
  }
}

}  // namespace
}  // namespace tessary
