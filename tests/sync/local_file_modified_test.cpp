// A local rename or edit of a synced file carried out by the real change: a real sync folder, the
// real store and the in-process devservice as the server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/safe_relative_path.h"
#include "foundation/defaults_suite.h"
#include "foundation/file_url.h"
#include "store/cd_asset.h"
#include "store/cd_project.h"
#include "sync/changes/local_file_modified.h"
#include "sync/diff_error.h"
#include "sync/sync_date.h"
#include "tests/support/wait_for.h"
#include "tests/sync/detection_service_fixture.h"

namespace tessary {
namespace {

using test::fileNumberOf;
using test::readFile;
using test::RecordingAnalytics;
using test::setModificationTime;
using test::writeFile;

class LocalFileModifiedTest : public test::DetectionServiceFixture {
 protected:
  // The one change a fresh detection finds; fails the test when there is another count or kind.
  std::shared_ptr<LocalFileModified> detectedModification() {
    const auto detector = makeDetector();
    detector->detect();
    const auto changes = detector->collectDiffs();
    EXPECT_EQ(changes.size(), 1u);
    if (changes.size() != 1) return nullptr;
    auto change = std::dynamic_pointer_cast<LocalFileModified>(changes[0]);
    EXPECT_NE(change, nullptr) << changes[0]->logDescription();
    return change;
  }

  bool nothingLeftToDo() {
    const auto detector = makeDetector();
    detector->detect();
    return detector->collectDiffs().empty();
  }

  store::CDAssetReadOnly rowOf(const std::string& assetId, const std::optional<std::string>& projectId) {
    const auto rows = projectId ? cd->loadProjectAssets(*projectId) : cd->loadScraps();
    for (const auto& row : rows) {
      if (row.apiAssetId == assetId) return row;
    }
    ADD_FAILURE() << "no row for " << assetId;
    return rows.at(0);
  }

  void grantOnly(const store::CDProjectReadOnly& project, const std::string& permissions) {
    cd->updateProject(project, [&](store::CDProject& row) { row.apiUserPermissions = permissions; });
  }

  std::optional<std::string> statusShownFor(const std::filesystem::path& file) {
    statuses.flush();
    const auto dictionary = defaults::DefaultsSuite(appGroup.file()).stringDictionary("StatusDict");
    if (!dictionary) return std::nullopt;
    const auto entry = dictionary->find(fileUrlText(file));
    if (entry == dictionary->end()) return std::nullopt;
    return entry->second;
  }

  // Requests other than the detection's own GETs.
  std::vector<std::string> changeRequests() {
    std::vector<std::string> sent;
    for (const auto& request : service.requests()) {
      if (request.method != "GET") sent.push_back(request.method + " " + request.target);
    }
    return sent;
  }

  // An edit of the file, later than its row's last sync.
  void edit(const std::filesystem::path& file, const std::string& content, std::chrono::minutes afterSync) {
    writeFile(file, content);
    setModificationTime(file, clock.now() + afterSync);
  }
};

struct OutgoingCase {
  std::string name;
  bool inProject;
  bool rename;
  bool newContent;
  // The requests the change sends, with "{p}" and "{a}" for the project's and the asset's id.
  std::vector<std::string> requests;
  std::optional<std::string> event;
};

TEST_F(LocalFileModifiedTest, ARenameGoesOutAsPutAndAnEditAsANewVersionAndTheRowFollows) {
  const std::vector<OutgoingCase> cases = {
      {"project asset renamed", true, true, false, {"PUT /v0.1/projects/{p}/assets/{a}"}, std::nullopt},
      {"project asset edited",
       true,
       false,
       true,
       {"POST /v0.1/projects/{p}/assets/{a}/versions"},
       "Created new project asset version"},
      {"project asset renamed and edited",
       true,
       true,
       true,
       {"PUT /v0.1/projects/{p}/assets/{a}", "POST /v0.1/projects/{p}/assets/{a}/versions"},
       "Created new project asset version"},
      {"scrap edited", false, false, true, {"POST /v0.1/assets/{a}/versions"}, "Created new scrap version"},
      {"scrap renamed", false, true, false, {"PUT /v0.1/assets/{a}"}, std::nullopt},
  };
  int round = 0;
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    ++round;
    const std::string projectId = "p" + std::to_string(round);
    const std::string folder = "Album " + std::to_string(round);
    std::optional<store::CDProjectReadOnly> project;
    if (testCase.inProject) project = syncedProject(projectId, folder);
    const std::string prefix = testCase.inProject ? folder + "/" : "";
    const std::string oldPath = testCase.inProject ? "sub/a.txt" : "a" + std::to_string(round) + ".txt";
    const std::string newPath = testCase.inProject ? "sub/b.txt" : "b" + std::to_string(round) + ".txt";
    const auto row = syncedFile(project ? &*project : nullptr, oldPath, "first");
    const std::string assetId = *row.apiAssetId;

    auto file = syncDirectory / (prefix + oldPath);
    if (testCase.rename) {
      const auto renamed = syncDirectory / (prefix + newPath);
      std::filesystem::rename(file, renamed);
      file = renamed;
    }
    if (testCase.newContent) edit(file, "second", std::chrono::minutes(1));

    service.clearRequests();
    const auto change = detectedModification();
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->checkAllowed(), ResolutionAction::resolve);
    capture.belowMinimum().clear();
    change->resolve();
    // One store line per row update: uploading, each step's result, synced.
    EXPECT_EQ(capture.belowMinimum().texts("core data"),
              std::vector<std::string>(2 + testCase.rename + testCase.newContent, "Updating asset in database"));

    std::vector<std::string> expected;
    for (auto request : testCase.requests) {
      if (const auto at = request.find("{p}"); at != std::string::npos) request.replace(at, 3, projectId);
      request.replace(request.find("{a}"), 3, assetId);
      expected.push_back(request);
    }
    EXPECT_EQ(changeRequests(), expected);
    for (const auto& request : service.requests()) {
      if (request.method == "PUT") {
        EXPECT_EQ(request.bodyExcerpt, R"({"filepath":")" + newPath + R"("})");
      }
    }

    const auto server = *service.findAsset(assetId);
    const auto after = rowOf(assetId, project ? std::optional(projectId) : std::nullopt);
    EXPECT_EQ(after.apiFilePath, testCase.rename ? newPath : oldPath);
    EXPECT_EQ(server["filepath"], *after.apiFilePath);
    EXPECT_EQ(service.assetContent(assetId), testCase.newContent ? "second" : "first");
    EXPECT_EQ(after.apiCurrentVersion, server["currentVersion"].get<std::int64_t>());
    EXPECT_EQ(after.apiCurrentVersion, testCase.newContent ? 2 : 1);
    EXPECT_EQ(after.apiOriginalHash, server["originalHash"].get<std::string>());
    EXPECT_EQ(after.syncStatus, "Synced");
    EXPECT_EQ(after.systemFileId, fileNumberOf(file));
    EXPECT_EQ(statusShownFor(file), "Synced");
    if (testCase.event) {
      ASSERT_FALSE(analytics.events().empty());
      EXPECT_EQ(analytics.events().back(),
                (RecordingAnalytics::Event{*testCase.event, {{"assetId", assetId}, {"version", 2}}}));
    }
    EXPECT_TRUE(nothingLeftToDo()) << "the next pass finds nothing left";
  }
}

TEST_F(LocalFileModifiedTest, EditingDependsOnTheProjectsEditPermission) {
  const auto project = syncedProject("p1", "Album");
  syncedFile(&project, "a.txt", "first");
  std::filesystem::rename(syncDirectory / "Album/a.txt", syncDirectory / "Album/b.txt");

  const struct {
    std::optional<std::string> permissions;
    ResolutionAction expected;
  } cases[] = {
      {std::nullopt, ResolutionAction::resolve},
      {"assets.view,assets.edit", ResolutionAction::resolve},
      {"assets.view", ResolutionAction::notPermitted},
      {"", ResolutionAction::notPermitted},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.permissions.value_or("<none>"));
    cd->updateProject(project,
                      [&](store::CDProject& projectRow) { projectRow.apiUserPermissions = testCase.permissions; });
    const auto change = detectedModification();
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->checkAllowed(), testCase.expected);
  }
}

TEST_F(LocalFileModifiedTest, ARenameWithoutPermissionIsMovedBackWithoutReplacingAnything) {
  const auto project = syncedProject("p1", "Album");
  syncedFile(&project, "a.txt", "mine");
  grantOnly(project, "assets.view");
  const auto stored = syncDirectory / "Album/a.txt";
  const auto renamed = syncDirectory / "Album/b.txt";
  std::filesystem::rename(stored, renamed);

  service.clearRequests();
  const auto change = detectedModification();
  ASSERT_NE(change, nullptr);
  ASSERT_EQ(change->checkAllowed(), ResolutionAction::notPermitted);

  // Another file takes the old name after detection: it stays, and so does the renamed file.
  writeFile(stored, "took the name");
  EXPECT_THROW(change->handleNotPermitted(), std::filesystem::filesystem_error);
  EXPECT_EQ(readFile(stored), "took the name");
  EXPECT_EQ(readFile(renamed), "mine");

  std::filesystem::remove(stored);
  change->handleNotPermitted();
  EXPECT_EQ(readFile(stored), "mine");
  EXPECT_FALSE(std::filesystem::exists(renamed));
  EXPECT_THAT(changeRequests(), testing::IsEmpty());
  EXPECT_TRUE(nothingLeftToDo());
}

TEST_F(LocalFileModifiedTest, AStoredPathThatLeavesTheProjectFolderIsNotMovedTo) {
  const auto project = syncedProject("p1", "Album");
  const auto row = syncedFile(&project, "a.txt", "mine");
  grantOnly(project, "assets.view");
  const auto renamed = syncDirectory / "Album/b.txt";
  std::filesystem::rename(syncDirectory / "Album/a.txt", renamed);
  const auto change = detectedModification();
  ASSERT_NE(change, nullptr);
  cd->updateAsset(row, [](store::CDAsset& assetRow) { assetRow.apiFilePath = "../../escaped.txt"; });
  LocalFileModified fromUnsafeRow(cd, change->type, change->disk, rowOf(*row.apiAssetId, "p1"),
                                        change->cdProject, ResolutionPriority::assets, changeServices());

  EXPECT_THROW(fromUnsafeRow.handleNotPermitted(), Api::UnsafePathError);
  EXPECT_EQ(readFile(renamed), "mine");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "escaped.txt"));
}

TEST_F(LocalFileModifiedTest, AnEditWithoutPermissionStaysLocalAndIsMarked) {
  const auto project = syncedProject("p1", "Album");
  const auto row = syncedFile(&project, "a.txt", "first");
  grantOnly(project, "assets.view");
  const auto file = syncDirectory / "Album/a.txt";
  edit(file, "second", std::chrono::minutes(1));

  service.clearRequests();
  const auto change = detectedModification();
  ASSERT_NE(change, nullptr);
  ASSERT_EQ(change->checkAllowed(), ResolutionAction::notPermitted);
  change->handleNotPermitted();

  EXPECT_EQ(readFile(file), "second");
  EXPECT_EQ(service.assetContent(*row.apiAssetId), "first");
  EXPECT_THAT(changeRequests(), testing::IsEmpty());
  const auto after = rowOf(*row.apiAssetId, "p1");
  EXPECT_EQ(after.syncStatus, "FailedWithoutPermissions");
  EXPECT_EQ(after.apiOriginalHash, row.apiOriginalHash);
  EXPECT_EQ(statusShownFor(file), "FailedWithoutPermissions");
}

TEST_F(LocalFileModifiedTest, AnEditMadeDuringTheUploadIsSentByTheNextPass) {
  const auto row = syncedFile(nullptr, "a.txt", "first");
  const std::string assetId = *row.apiAssetId;
  const auto file = syncDirectory / "a.txt";
  edit(file, "second", std::chrono::minutes(1));

  const auto change = detectedModification();
  ASSERT_NE(change, nullptr);
  // The server has the upload's bytes but has not answered yet when the user saves again.
  const auto gate = service.holdAnswers({"POST", "/v0.1/assets/" + assetId + "/versions"});
  auto upload = std::async(std::launch::async, [&] { change->resolve(); });
  ASSERT_TRUE(gate->awaitWaiting(1, test::kGenerousTimeout));
  edit(file, "third", std::chrono::minutes(2));
  // The upload ends after the edit: a row stamped with the time it ended would hide the edit.
  clock.advance(std::chrono::minutes(3));
  gate->release();
  ASSERT_EQ(upload.wait_for(test::kGenerousTimeout), std::future_status::ready);
  upload.get();
  EXPECT_EQ(service.assetContent(assetId), "second");

  const auto next = detectedModification();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->type, (ModificationType{.content = true, .filename = false}));
  next->resolve();
  EXPECT_EQ(service.assetContent(assetId), "third");
  EXPECT_EQ(rowOf(assetId, std::nullopt).apiCurrentVersion, 3);
  EXPECT_TRUE(nothingLeftToDo());
}

TEST_F(LocalFileModifiedTest, AFailedStepLeavesTheRowForTheNextPassAndRecordsWhy) {
  const auto project = syncedProject("p1", "Album");
  const auto row = syncedFile(&project, "a.txt", "first");
  const std::string assetId = *row.apiAssetId;
  std::filesystem::rename(syncDirectory / "Album/a.txt", syncDirectory / "Album/b.txt");
  const auto file = syncDirectory / "Album/b.txt";
  edit(file, "second, which is larger", std::chrono::minutes(1));

  const struct {
    std::string name;
    std::function<void()> fault;
    std::string status;
    std::string pathAfter;
    std::size_t alertsShown;
  } cases[] = {
      {"rename refused",
       [&] { service.answerWith({"PUT", "/v0.1/projects/p1/assets/" + assetId}, {.status = 500}); },
       "FailedWithApiError", "a.txt", 0},
      {"version over the storage limit", [&] { service.setStorageLimit("user-1", 10); }, "FailedOverStorageLimit",
       "b.txt", 1},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    testCase.fault();
    const auto change = detectedModification();
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->type, (ModificationType{.content = true, .filename = true}));
    try {
      change->resolve();
      ADD_FAILURE() << "resolve succeeded";
    } catch (...) {
      change->recordFailure(std::current_exception());
    }
    const auto after = rowOf(assetId, "p1");
    EXPECT_EQ(after.syncStatus, testCase.status);
    EXPECT_EQ(after.apiFilePath, testCase.pathAfter) << "a new name only after the server has it";
    EXPECT_EQ(after.apiCurrentVersion, 1);
    EXPECT_EQ(statusShownFor(file), testCase.status);
    EXPECT_EQ(alertRunner.shown.size(), testCase.alertsShown) << "the storage-limit alert, on a full storage only";
    service.clearFaults();
  }
}

TEST_F(LocalFileModifiedTest, AFileListedInAnotherProjectFolderIsNotSent) {
  const auto project = syncedProject("p1", "Album");
  const auto row = syncedFile(&project, "a.txt", "first");
  LocalFileModified change(cd, {.content = false, .filename = true},
                           DiskItem(syncDirectory, "Other/b.txt", false, fileNumberOf(syncDirectory / "Album/a.txt"),
                                    clock.now()),
                           row, project, ResolutionPriority::assets, changeServices());
  service.clearRequests();
  try {
    change.resolve();
    ADD_FAILURE() << "resolve succeeded";
  } catch (const DiffError& error) {
    EXPECT_EQ(error.errorCase(), DiffError::movedAssetBetweenProject);
    change.recordFailure(std::current_exception());
  }
  EXPECT_THAT(changeRequests(), testing::IsEmpty());
  EXPECT_EQ(rowOf(*row.apiAssetId, "p1").syncStatus, "SyncFailed");
}

}  // namespace
}  // namespace tessary
