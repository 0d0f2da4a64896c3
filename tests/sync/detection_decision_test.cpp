// Which change a slice makes, by which of its three records exist: every row of the asset and the
// project tables, the suppression under a project deleted on the server, and the rows of
// interrupted uploads and downloads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sync/detection/asset_state_slice.h"
#include "sync/changes/local_file_created.h"
#include "sync/changes/local_file_deleted.h"
#include "sync/changes/local_file_modified.h"
#include "sync/changes/local_project_created.h"
#include "sync/changes/local_project_deleted.h"
#include "sync/changes/local_project_renamed.h"
#include "sync/changes/row_extraneous.h"
#include "sync/changes/row_missing.h"
#include "sync/changes/server_file_created.h"
#include "sync/changes/server_file_deleted.h"
#include "sync/changes/server_file_modified.h"
#include "sync/changes/server_project_created.h"
#include "sync/changes/server_project_deleted.h"
#include "sync/changes/server_project_renamed.h"
#include "sync/detection/existing_project.h"
#include "sync/detection/project_state_slice.h"
#include "sync/sync_date.h"
#include "tests/sync/detection_fixture.h"

namespace tessary {
namespace {

using store::CDAssetReadOnly;
using store::CDProjectReadOnly;

// The project a file slice may belong to.
enum class Parent {
  none,               // a scrap
  withRow,            // a project with folder, row and server record, unchanged
  withoutRow,         // a project on disk and on the server whose row is missing
  createdLocally,     // a new folder: its change is a LocalProjectCreated
  createdOnServer,    // a new server project: its change is a ServerProjectCreated
  deletedOnServer,    // folder and row left: its change is a ServerProjectDeleted
};

// Casts a change to the class a case expects. A change of another class, or a null change
// (dynamic_cast of a null pointer gives null), throws std::logic_error. The case loops catch it
// and report it with the change's log description, so one wrong case does not stop the rest of the
// table.
template <typename Change>
const Change& changeAs(const std::shared_ptr<Diff>& diff) {
  const auto* change = dynamic_cast<const Change*>(diff.get());
  if (change == nullptr) throw std::logic_error("the change is of another class");
  return *change;
}

// Every case builds its records from one fixed set of values that agree with each other. A case
// then only chooses which records exist and what to change, so each change it gets comes from that
// one difference.
class DetectionDecisionTest : public test::DetectionFixture {
 protected:
  // Rows synced after the disk files' modification time (1000 s), so the local test reads nothing.
  const std::string afterListing = formatSyncDate(test::wallTime(2000));

  // The defaults agree with the other two records. The project id "p1" matches serverProject("p1",
  // "Album") and the asset row's project id. The name and folder path "Album" match
  // diskFolder("Album", "100"). The file number "100" matches the folder's inode, so an unadjusted
  // project slice makes no change.
  CDProjectReadOnly projectRow(std::optional<std::string> projectId = "p1") const {
    CDProjectReadOnly row;
    row.managedObjectId = {"CDProject", 1};
    row.apiName = "Album";
    row.apiProjectId = std::move(projectId);
    row.apiUserPermissions = "assets.create";
    row.filePath = "Album";
    row.systemFileId = "100";
    return row;
  }
  // The defaults agree with test::serverAsset("a1", "a.txt") (version 1, hash "hash") and with
  // diskFile(..., "11"), whose inode matches systemFileId "11". An unadjusted row with all three
  // records therefore makes no change. lastSyncDate is after the files' 1000 s modification time.
  CDAssetReadOnly assetRow(std::string path, std::optional<std::string> projectId) const {
    CDAssetReadOnly row;
    row.managedObjectId = {"CDAsset", 7};
    row.apiAssetId = "a1";
    row.apiCurrentVersion = 1;
    row.apiFilePath = std::move(path);
    row.apiOriginalHash = "hash";
    row.apiProjectId = std::move(projectId);
    row.lastSyncDate = afterListing;
    row.syncStatus = "Synced";
    row.systemFileId = "11";
    return row;
  }

  // Starts from the three records of an unchanged project and drops those the Parent value says
  // are absent. Parent::none gives no slice at all, which is how a scrap is passed. Each call
  // makes a new slice, so one case's cached project change never leaks into the next.
  std::shared_ptr<ProjectStateSlice> parentSlice(Parent parent) {
    std::optional<DiskItem> disk = diskFolder("Album", "100");
    std::optional<CDProjectReadOnly> row = projectRow();
    std::optional<Api::Projects::Models::Project> api = test::serverProject("p1", "Album");
    switch (parent) {
      case Parent::none:
        return nullptr;
      case Parent::withRow:
        break;
      case Parent::withoutRow:
        row.reset();
        break;
      case Parent::createdLocally:
        row.reset();
        api.reset();
        break;
      case Parent::createdOnServer:
        disk.reset();
        row.reset();
        break;
      case Parent::deletedOnServer:
        api.reset();
        break;
    }
    // Shared because asset slices keep the parent and the checks compare the asset change's
    // project future with parent->diff() by pointer.
    return std::make_shared<ProjectStateSlice>(context, disk, row, api);
  }

  // The asset slice itself is temporary; only its change is returned. The parent slice goes in so
  // the asset change can point at its project's row or at the project's own change.
  std::shared_ptr<Diff> assetDiff(std::optional<DiskItem> disk, std::optional<CDAssetReadOnly> row,
                                  std::optional<Api::Assets::Models::Asset> api,
                                  const std::shared_ptr<ProjectStateSlice>& parent) {
    return std::make_shared<AssetStateSlice>(context, disk, row, api, parent)->diff();
  }

  // Built once per test from the base fixture's store, hashes, clock and services. This is
  // possible because base classes are fully constructed before this member is initialised.
  const SliceContext context = sliceContext();
};

// The three flags pick which records go into the slice. The check still receives the disk item,
// row and server asset even when they were left out, so it can compare against them.
struct AssetCase {
  const char* name;
  Parent parent;
  bool disk, row, api;
  // Changes the row, for the rows of interrupted transfers and the change tests.
  std::function<void(CDAssetReadOnly&)> adjustRow;
  // Checks the change (null: no change expected).
  std::function<void(const std::shared_ptr<Diff>&, const DiskItem&, const CDAssetReadOnly&,
                     const Api::Assets::Models::Asset&, const std::shared_ptr<ProjectStateSlice>&)>
      check;
};

TEST_F(DetectionDecisionTest, AnAssetSliceMakesTheChangeThatItsRecordsCallFor) {
  // A scrap has no project, so whichever creation class the change is, its project future must be
  // null. The ASSERT only leaves this lambda, not the test.
  const auto scrapFuture = [](const std::shared_ptr<Diff>& diff) {
    const auto* created = dynamic_cast<const ServerFileCreated*>(diff.get());
    const auto* local = dynamic_cast<const LocalFileCreated*>(diff.get());
    ASSERT_TRUE(created || local);
    EXPECT_EQ(created ? created->cdProjectFuture : local->cdProjectFuture, nullptr);
  };
  // Yields the project row held by an ExistingProject future. It yields nullopt for a null future
  // or one of another class, such as a project change, so a comparison with parent->cd fails in
  // those cases.
  const auto existingProjectOf = [](const std::shared_ptr<FutureCdProjectProvider>& future) {
    const auto* existing = dynamic_cast<const ExistingProject*>(future.get());
    return existing ? std::optional(existing->cdProject) : std::nullopt;
  };

  const std::vector<AssetCase> cases = {
      {"server only, scrap", Parent::none, false, false, true, {},
       [&](const auto& diff, const auto&, const auto&, const auto& api, const auto&) {
         // Only the server has the asset, so it is downloaded. A scrap's download carries no new
         // row, no project and no stale row.
         const auto& change = changeAs<ServerFileCreated>(diff);
         EXPECT_EQ(change.asset, api);
         EXPECT_EQ(change.priority(), ResolutionPriority::assets);
         EXPECT_FALSE(change.newCdAsset() || change.cdProject() || change.staleCdAsset);
         scrapFuture(diff);
       }},
      {"server only, project with a row", Parent::withRow, false, false, true, {},
       [&](const auto& diff, const auto&, const auto&, const auto&, const auto& parent) {
         // The parent project already has its row, so the future wraps that row rather than a
         // project change.
         EXPECT_EQ(existingProjectOf(changeAs<ServerFileCreated>(diff).cdProjectFuture), parent->cd);
       }},
      {"server only, project new on the server", Parent::createdOnServer, false, false, true, {},
       [&](const auto& diff, const auto&, const auto&, const auto&, const auto& parent) {
         // The future must be the very object the parent's ServerProjectCreated is, compared by
         // pointer. The file is created only after the project it belongs to is.
         EXPECT_EQ(changeAs<ServerFileCreated>(diff).cdProjectFuture,
                   std::dynamic_pointer_cast<ServerProjectCreated>(parent->diff()));
         // dynamic_pointer_cast gives null when the parent's change is of another class, and then
         // a null future would pass the equality above. This line rules that out.
         EXPECT_NE(changeAs<ServerFileCreated>(diff).cdProjectFuture, nullptr);
       }},
      // The project's repair makes the row before the file changes run; never a scrap's download.
      {"server only, project whose row is missing", Parent::withoutRow, false, false, true, {},
       [&](const auto& diff, const auto&, const auto&, const auto&, const auto& parent) {
         // The future is the parent's RowMissing object itself, so the file waits for the row that
         // repair makes.
         EXPECT_EQ(changeAs<ServerFileCreated>(diff).cdProjectFuture,
                   std::dynamic_pointer_cast<RowMissing>(parent->diff()));
         EXPECT_NE(changeAs<ServerFileCreated>(diff).cdProjectFuture, nullptr);
       }},
      {"disk only, project whose row is missing", Parent::withoutRow, true, false, false, {},
       [&](const auto& diff, const auto&, const auto&, const auto&, const auto& parent) {
         EXPECT_EQ(changeAs<LocalFileCreated>(diff).cdProjectFuture,
                   std::dynamic_pointer_cast<RowMissing>(parent->diff()));
         EXPECT_NE(changeAs<LocalFileCreated>(diff).cdProjectFuture, nullptr);
       }},
      {"row only", Parent::withRow, false, true, false, {},
       [&](const auto& diff, const auto&, const auto& row, const auto&, const auto&) {
         // change.row is a variant holding either an asset row or a project row. Here it must hold
         // this asset row, and the repair goes in the database-consistency priority rather than
         // with the assets.
         const auto& change = changeAs<RowExtraneous>(diff);
         EXPECT_EQ(std::get<CDAssetReadOnly>(change.row), row);
         EXPECT_EQ(change.priority(), ResolutionPriority::databaseConsistency);
       }},
      {"row and server, file gone", Parent::withRow, false, true, true, {},
       [&](const auto& diff, const auto&, const auto& row, const auto& api, const auto& parent) {
         // Row and server record without a disk file means the file was deleted locally. The
         // change carries all three: the row, the parent's row and the server asset.
         const auto& change = changeAs<LocalFileDeleted>(diff);
         EXPECT_EQ(change.cdAsset, row);
         EXPECT_EQ(change.cdProject, parent->cd);
         EXPECT_EQ(change.asset, api);
         EXPECT_EQ(change.priority(), ResolutionPriority::assets);
       }},
      {"row without file number and server: an interrupted download", Parent::withRow, false, true, true,
       [](CDAssetReadOnly& row) { row.systemFileId.reset(); },
       [&](const auto& diff, const auto&, const auto& row, const auto& api, const auto& parent) {
         // A row without a file number counts as a download that never finished. The file is
         // downloaded again as a new one, with the old row handed along as staleCdAsset so it is
         // replaced.
         const auto& change = changeAs<ServerFileCreated>(diff);
         EXPECT_EQ(change.asset, api);
         ASSERT_TRUE(change.staleCdAsset);
         EXPECT_EQ(*change.staleCdAsset, row);
         EXPECT_EQ(existingProjectOf(change.cdProjectFuture), parent->cd);
       }},
      {"disk only, scrap", Parent::none, true, false, false, {},
       [&](const auto& diff, const auto& disk, const auto&, const auto&, const auto&) {
         // Only the disk has the file, so it is uploaded. As a scrap it gets no project future.
         const auto& change = changeAs<LocalFileCreated>(diff);
         EXPECT_EQ(change.disk, disk);
         EXPECT_EQ(change.priority(), ResolutionPriority::assets);
         EXPECT_FALSE(change.newCdAsset() || change.cdProject() || change.staleCdAsset);
         scrapFuture(diff);
       }},
      {"disk only, project with a row", Parent::withRow, true, false, false, {},
       [&](const auto& diff, const auto&, const auto&, const auto&, const auto& parent) {
         EXPECT_EQ(existingProjectOf(changeAs<LocalFileCreated>(diff).cdProjectFuture), parent->cd);
       }},
      {"disk only, new folder", Parent::createdLocally, true, false, false, {},
       [&](const auto& diff, const auto&, const auto&, const auto&, const auto& parent) {
         // The folder is itself new, so the upload waits on the LocalProjectCreated object of the
         // parent, the same pointer that parent->diff() returns.
         const auto& future = changeAs<LocalFileCreated>(diff).cdProjectFuture;
         EXPECT_NE(future, nullptr);
         EXPECT_EQ(future, std::dynamic_pointer_cast<LocalProjectCreated>(parent->diff()));
       }},
      // The project's folder goes to the Trash with it: nothing is uploaded into a project that is gone.
      {"disk only, in a project deleted on the server", Parent::deletedOnServer, true, false, false, {}, nullptr},
      {"disk and server, row missing", Parent::withRow, true, false, true, {},
       [&](const auto& diff, const auto& disk, const auto&, const auto& api, const auto& parent) {
         // The file and the server agree but the row is gone, so the row is rebuilt. The change
         // carries the parent's server project so the rebuilt row can name its project.
         const auto& change = changeAs<RowMissing>(diff);
         EXPECT_EQ(change.disk, disk);
         EXPECT_EQ(change.asset, api);
         EXPECT_EQ(change.project, parent->api);
         EXPECT_EQ(change.priority(), ResolutionPriority::databaseConsistency);
       }},
      {"disk and server, scrap row missing", Parent::none, true, false, true, {},
       [&](const auto& diff, const auto&, const auto&, const auto&, const auto&) {
         // Without a parent slice there is no server project to record.
         EXPECT_EQ(changeAs<RowMissing>(diff).project, std::nullopt);
       }},
      {"disk and row, asset gone from the server", Parent::withRow, true, true, false, {},
       [&](const auto& diff, const auto& disk, const auto& row, const auto&, const auto&) {
         // The row says the asset was synced but the server no longer lists it, so it counts as
         // deleted on the server.
         const auto& change = changeAs<ServerFileDeleted>(diff);
         EXPECT_EQ(change.disk, disk);
         EXPECT_EQ(change.cdAsset, row);
         EXPECT_EQ(change.priority(), ResolutionPriority::assets);
       }},
      {"disk and row inside a project deleted on the server", Parent::deletedOnServer, true, true, false, {},
       nullptr},
      {"disk and row without server id inside a project deleted on the server", Parent::deletedOnServer, true, true,
       false, [](CDAssetReadOnly& row) { row.apiAssetId.reset(); }, nullptr},
      {"disk and row without server id: an interrupted upload", Parent::withRow, true, true, false,
       [](CDAssetReadOnly& row) { row.apiAssetId.reset(); },
       [&](const auto& diff, const auto& disk, const auto& row, const auto&, const auto& parent) {
         // A row without a server id counts as an upload that never finished. The file is uploaded
         // again as new, with the old row as staleCdAsset and the parent's existing row as its
         // project.
         const auto& change = changeAs<LocalFileCreated>(diff);
         EXPECT_EQ(change.disk, disk);
         ASSERT_TRUE(change.staleCdAsset);
         EXPECT_EQ(*change.staleCdAsset, row);
         EXPECT_EQ(existingProjectOf(change.cdProjectFuture), parent->cd);
       }},
      {"all three, unchanged", Parent::withRow, true, true, true, {}, nullptr},
      {"all three, renamed on disk", Parent::withRow, true, true, true,
       [](CDAssetReadOnly& row) { row.apiFilePath = "old.txt"; },
       [&](const auto& diff, const auto& disk, const auto& row, const auto&, const auto& parent) {
         // Trace: the row's path is "old.txt" while the disk file is "Album/a.txt". Only the name
         // differs from the row, so the change is local with filename true and content false.
         const auto& change = changeAs<LocalFileModified>(diff);
         EXPECT_EQ(change.type, (ModificationType{.content = false, .filename = true}));
         EXPECT_EQ(change.disk, disk);
         EXPECT_EQ(change.cdAsset, row);
         EXPECT_EQ(change.cdProject, parent->cd);
       }},
      {"all three, new version on the server", Parent::withRow, true, true, true,
       [](CDAssetReadOnly& row) { row.apiCurrentVersion = 0; },
       [&](const auto& diff, const auto& disk, const auto& row, const auto& api, const auto& parent) {
         // Trace: the row holds version 0 and the server asset version 1. Only the content is new,
         // so the change is a ServerFileModified with content true and filename false.
         const auto& change = changeAs<ServerFileModified>(diff);
         EXPECT_EQ(change.type, (ModificationType{.content = true, .filename = false}));
         EXPECT_EQ(change.disk, disk);
         EXPECT_EQ(change.cdAsset(), row);
         EXPECT_EQ(change.cdProject, parent->cd);
         EXPECT_EQ(change.asset(), api);
         EXPECT_EQ(change.project, parent->api);
         EXPECT_EQ(change.destinationUrl(), std::nullopt);
       }},
      {"all three, changed on both sides: the local change wins", Parent::withRow, true, true, true,
       [](CDAssetReadOnly& row) {
         // Both kinds of difference at once: the row's name differs from the disk and its version
         // differs from the server.
         row.apiFilePath = "old.txt";
         row.apiCurrentVersion = 0;
       },
       [&](const auto& diff, const auto&, const auto&, const auto&, const auto&) {
         // The change is local and carries only the filename difference; the server's new version
         // is not part of it.
         EXPECT_EQ(changeAs<LocalFileModified>(diff).type, (ModificationType{.content = false, .filename = true}));
       }},
  };

  // Each case gets a fresh parent slice, disk item, row and server asset, so no case depends on
  // another's order or state.
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const auto parent = parentSlice(testCase.parent);
    const bool scrap = testCase.parent == Parent::none;
    // A scrap's file lies at the root of the sync folder; a project's file lies inside its folder
    // "Album".
    const DiskItem disk = diskFile(scrap ? "a.txt" : "Album/a.txt", "11");
    // A scrap's row has no project id; the others name "p1", the parent's server project.
    CDAssetReadOnly row = assetRow("a.txt", scrap ? std::nullopt : std::optional<std::string>("p1"));
    // Applied before the optionals are built, so the slice and the check see the same adjusted
    // row.
    if (testCase.adjustRow) testCase.adjustRow(row);
    const auto api = test::serverAsset("a1", "a.txt");

    const auto diff = assetDiff(testCase.disk ? std::optional(disk) : std::nullopt,
                                testCase.row ? std::optional(row) : std::nullopt,
                                testCase.api ? std::optional(api) : std::nullopt, parent);
    // A null check means the records call for no change, so the slice must return null.
    if (!testCase.check) {
      EXPECT_EQ(diff, nullptr);
      continue;
    }
    ASSERT_NE(diff, nullptr);
    // changeAs throws when the change is of another class. This turns the throw into one failure
    // naming the actual change, and the loop goes on.
    try {
      testCase.check(diff, disk, row, api, parent);
    } catch (const std::logic_error& error) {
      ADD_FAILURE() << error.what() << ": " << diff->logDescription();
    }
  }
  // Every row was synced at 2000 s, after the files' 1000 s modification time. A single hash read
  // means some case trusted the disk file less than its row.
  EXPECT_EQ(hashes.filesRead(), 0u) << "every row was synced after its file changed";
}

// A slice with none of its three records makes no change and logs one warning each. ElementsAre
// requires exactly these two lines, in this order.
TEST_F(DetectionDecisionTest, ASliceWithoutRecordsWarnsAndMakesNoChange) {
  EXPECT_EQ(assetDiff(std::nullopt, std::nullopt, std::nullopt, nullptr), nullptr);
  EXPECT_EQ(std::make_shared<ProjectStateSlice>(context, std::nullopt, std::nullopt, std::nullopt)->diff(), nullptr);
  EXPECT_THAT(capture.log().texts("sync"),
              testing::ElementsAre("[!!] Diff detection slice is empty", "[!!] Diff detection slice is empty"));
}

// Two asset slices under the same new folder must share one project future. Calling parent->diff()
// twice must give the same pointer, so the project's change is made once and cached.
TEST_F(DetectionDecisionTest, AChangeIsComputedOnceAndSharedByEveryReader) {
  const auto parent = parentSlice(Parent::createdLocally);
  const auto first = assetDiff(diskFile("Album/a.txt", "11"), std::nullopt, std::nullopt, parent);
  const auto second = assetDiff(diskFile("Album/b.txt", "12"), std::nullopt, std::nullopt, parent);
  EXPECT_EQ(changeAs<LocalFileCreated>(first).cdProjectFuture, changeAs<LocalFileCreated>(second).cdProjectFuture);
  EXPECT_EQ(parent->diff(), parent->diff());
}

// adjust may change all three records, including replacing the disk item to rename the folder.
struct ProjectCase {
  const char* name;
  bool disk, row, api;
  std::function<void(CDProjectReadOnly&, Api::Projects::Models::Project&, DiskItem&)> adjust;
  std::function<void(const std::shared_ptr<Diff>&, const DiskItem&, const CDProjectReadOnly&,
                     const Api::Projects::Models::Project&)>
      check;
};

TEST_F(DetectionDecisionTest, AProjectSliceMakesTheChangeThatItsRecordsCallFor) {
  const std::vector<ProjectCase> cases = {
      {"server only", false, false, true, {},
       [](const auto& diff, const auto&, const auto&, const auto& api) {
         // Only the server has the project, so its folder is made. It has no new row and no stale
         // row.
         const auto& change = changeAs<ServerProjectCreated>(diff);
         EXPECT_EQ(change.project, api);
         EXPECT_EQ(change.priority(), ResolutionPriority::projects);
         EXPECT_FALSE(change.newCdProject() || change.staleCdProject);
       }},
      {"row only", false, true, false, {},
       [](const auto& diff, const auto&, const auto& row, const auto&) {
         const auto& change = changeAs<RowExtraneous>(diff);
         EXPECT_EQ(std::get<CDProjectReadOnly>(change.row), row);
         EXPECT_EQ(change.priority(), ResolutionPriority::databaseConsistency);
       }},
      {"row and server, folder gone", false, true, true, {},
       [](const auto& diff, const auto&, const auto& row, const auto& api) {
         // Row and server record without a folder means the folder was deleted locally.
         const auto& change = changeAs<LocalProjectDeleted>(diff);
         EXPECT_EQ(change.cdProject, row);
         EXPECT_EQ(change.project, api);
         EXPECT_EQ(change.priority(), ResolutionPriority::projects);
       }},
      {"row without file number and server: an interrupted creation of the folder", false, true, true,
       [](auto& row, auto&, auto&) { row.systemFileId.reset(); },
       [](const auto& diff, const auto&, const auto& row, const auto& api) {
         // A row without a file number counts as a folder creation that never finished. The
         // project is created again from the server, with the old row as staleCdProject.
         const auto& change = changeAs<ServerProjectCreated>(diff);
         EXPECT_EQ(change.project, api);
         EXPECT_EQ(change.staleCdProject, row);
       }},
      {"disk only", true, false, false, {},
       [](const auto& diff, const auto& disk, const auto&, const auto&) {
         const auto& change = changeAs<LocalProjectCreated>(diff);
         EXPECT_EQ(change.disk, disk);
         EXPECT_EQ(change.priority(), ResolutionPriority::projects);
         EXPECT_FALSE(change.newCdProject() || change.staleCdProject);
       }},
      {"disk and server, row missing", true, false, true, {},
       [](const auto& diff, const auto& disk, const auto&, const auto& api) {
         // A project's RowMissing has no asset; it carries the disk folder and the server project.
         const auto& change = changeAs<RowMissing>(diff);
         EXPECT_EQ(change.disk, disk);
         EXPECT_EQ(change.asset, std::nullopt);
         EXPECT_EQ(change.project, api);
         // Before the files' changes, which take their project row from it.
         EXPECT_EQ(change.priority(), ResolutionPriority::projects);
       }},
      {"disk and row, project gone from the server", true, true, false, {},
       [](const auto& diff, const auto& disk, const auto& row, const auto&) {
         // Folder and row are left but the server no longer lists the project, so it counts as
         // deleted on the server.
         const auto& change = changeAs<ServerProjectDeleted>(diff);
         EXPECT_EQ(change.disk, disk);
         EXPECT_EQ(change.cdProject, row);
         EXPECT_EQ(change.priority(), ResolutionPriority::projects);
       }},
      {"disk and row without server id: an interrupted creation on the server", true, true, false,
       [](auto& row, auto&, auto&) { row.apiProjectId.reset(); },
       [](const auto& diff, const auto& disk, const auto& row, const auto&) {
         // A row without a server id counts as a project creation on the server that never
         // finished. It is created again from the folder, with the old row as staleCdProject.
         const auto& change = changeAs<LocalProjectCreated>(diff);
         EXPECT_EQ(change.disk, disk);
         EXPECT_EQ(change.staleCdProject, row);
       }},
      {"all three, same names", true, true, true, {}, nullptr},
      {"all three, names in other Unicode forms", true, true, true,
       [](auto& row, auto& api, auto& disk) {
         // The names differ only in Unicode form: composed é against e followed by a combining
         // acute accent. No rename is expected, so names are compared after normalising.
         row.apiName = "Caf\u00e9";         // composed
         api.name = "Cafe\u0301";           // decomposed
         row.filePath = "Cafe\u0301";
         // Rebuilds the folder item under the same root with the composed name, keeping its file
         // number and modification time, so only the name's form differs.
         disk = DiskItem(disk.url().parent_path(), "Caf\u00e9", true, disk.systemFileId, disk.lastModificationDate);
       },
       nullptr},
      {"all three, renamed on the server", true, true, true,
       [](auto&, auto& api, auto&) { api.name = "Album 2"; },
       [](const auto& diff, const auto& disk, const auto& row, const auto& api) {
         // Trace: the server's name is "Album 2" while the row and the folder still say "Album",
         // so the rename comes from the server.
         const auto& change = changeAs<ServerProjectRenamed>(diff);
         EXPECT_EQ(change.disk, disk);
         EXPECT_EQ(change.cdProject, row);
         EXPECT_EQ(change.project, api);
         EXPECT_EQ(change.priority(), ResolutionPriority::projects);
       }},
      {"all three, row without a server name", true, true, true,
       [](auto& row, auto&, auto&) { row.apiName.reset(); },
       [](const auto& diff, const auto&, const auto&, const auto&) { changeAs<ServerProjectRenamed>(diff); }},
      {"all three, renamed on disk", true, true, true,
       [](auto&, auto&, auto& disk) {
         // Trace: only the folder's name changes, to "Record", while the row and the server keep
         // "Album".
         disk = DiskItem(disk.url().parent_path(), "Record", true, disk.systemFileId, disk.lastModificationDate);
       },
       [](const auto& diff, const auto& disk, const auto& row, const auto&) {
         const auto& change = changeAs<LocalProjectRenamed>(diff);
         EXPECT_EQ(change.disk, disk);
         EXPECT_EQ(change.cdProject, row);
         EXPECT_EQ(change.priority(), ResolutionPriority::projects);
       }},
      {"all three, row without a folder name", true, true, true,
       [](auto& row, auto&, auto&) { row.filePath.reset(); },
       [](const auto& diff, const auto&, const auto&, const auto&) { changeAs<LocalProjectRenamed>(diff); }},
      {"all three, folder renamed and the row has its name but the server not yet", true, true, true,
       [](auto& row, auto&, auto& disk) {
         // The row already holds the new folder name but is still "Uploading", so the rename is
         // still owed to the server and is reported as a local rename.
         row.filePath = "Record";
         row.syncStatus = "Uploading";
         disk = DiskItem(disk.url().parent_path(), "Record", true, disk.systemFileId, disk.lastModificationDate);
       },
       [](const auto& diff, const auto& disk, const auto& row, const auto&) {
         const auto& change = changeAs<LocalProjectRenamed>(diff);
         EXPECT_EQ(change.disk, disk);
         EXPECT_EQ(change.cdProject, row);
       }},
      {"all three, a folder name the server never gets (kept locally, a copy name)", true, true, true,
       [](auto& row, auto&, auto& disk) {
         // Same names as the case above, but the row is "Synced", so nothing is owed and no change
         // is made.
         row.filePath = "Record";
         row.syncStatus = "Synced";
         disk = DiskItem(disk.url().parent_path(), "Record", true, disk.systemFileId, disk.lastModificationDate);
       },
       nullptr},
      {"all three, a rename owed to the server and renamed there meanwhile: the server's name wins", true, true,
       true,
       [](auto& row, auto& api, auto& disk) {
         // A local rename is still owed, yet the server renamed the project to "Album 2" in the
         // meantime; the server's rename is the change made.
         row.filePath = "Record";
         row.syncStatus = "Uploading";
         api.name = "Album 2";
         disk = DiskItem(disk.url().parent_path(), "Record", true, disk.systemFileId, disk.lastModificationDate);
       },
       [](const auto& diff, const auto&, const auto&, const auto&) { changeAs<ServerProjectRenamed>(diff); }},
      {"all three, renamed on both sides: the server's name wins", true, true, true,
       [](auto&, auto& api, auto& disk) {
         // Row untouched, folder "Record", server "Album 2": both sides differ from the row, and
         // only a server rename is made.
         api.name = "Album 2";
         disk = DiskItem(disk.url().parent_path(), "Record", true, disk.systemFileId, disk.lastModificationDate);
       },
       [](const auto& diff, const auto&, const auto&, const auto&) { changeAs<ServerProjectRenamed>(diff); }},
  };

  // Fresh records for each case; adjust runs before the optionals are built, so the slice and the
  // check see the same values.
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    DiskItem disk = diskFolder("Album", "100");
    CDProjectReadOnly row = projectRow();
    auto api = test::serverProject("p1", "Album");
    if (testCase.adjust) testCase.adjust(row, api, disk);

    const auto diff = std::make_shared<ProjectStateSlice>(context, testCase.disk ? std::optional(disk) : std::nullopt,
                                                          testCase.row ? std::optional(row) : std::nullopt,
                                                          testCase.api ? std::optional(api) : std::nullopt)
                          ->diff();
    // A null check means the records call for no change, so the project slice must return null.
    if (!testCase.check) {
      EXPECT_EQ(diff, nullptr);
      continue;
    }
    ASSERT_NE(diff, nullptr);
    // changeAs throws when the project change is of another class. This turns the throw into one
    // failure naming the actual change, and the loop goes on to the next case.
    try {
      testCase.check(diff, disk, row, api);
    } catch (const std::logic_error& error) {
      ADD_FAILURE() << error.what() << ": " << diff->logDescription();
    }
  }
}

}  // namespace
}  // namespace tessary
