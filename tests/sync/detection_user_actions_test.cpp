// What a user does to a synced folder, and the changes detection then finds, over a real folder, the
// real store and an in-process service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sync/changes/local_file_modified.h"
#include "sync/changes/row_missing.h"
#include "sync/sync_date.h"
#include "tests/sync/detection_service_fixture.h"

namespace tessary {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// "é" precomposed, and "e" followed by the combining acute accent.
const std::string kComposedE = "\xC3\xA9";
const std::string kDecomposedE = "e\xCC\x81";

std::vector<std::string> descriptions(const std::vector<std::shared_ptr<Diff>>& diffs) {
  std::vector<std::string> texts;
  for (const auto& diff : diffs) texts.push_back(diff->logDescription());
  return texts;
}

class DetectionUserActionsTest;

struct UserAction {
  const char* name;
  std::function<void(DetectionUserActionsTest&)> act;
  // A request detection must not make.
  const char* notRequested = nullptr;
};

void PrintTo(const UserAction& action, std::ostream* out) { *out << action.name; }

class DetectionUserActionsTest : public test::DetectionServiceFixture,
                                 public testing::WithParamInterface<UserAction> {
 public:
  using DetectionServiceFixture::diskFileAt;
  using DetectionServiceFixture::seedServerAsset;
  using DetectionServiceFixture::seedServerProject;
  using DetectionServiceFixture::syncDirectory;
  using DetectionServiceFixture::syncedFile;
  using DetectionServiceFixture::syncedProject;

  std::vector<std::string> detectedChanges() {
    auto detector = makeDetector();
    detector->detect();
    return descriptions(detector->collectDiffs());
  }

  // A row for a server asset as a completed sync leaves it, under a name of the test's choosing.
  void rowFor(const Api::Assets::Models::Asset& asset, const std::string& filepath, const std::string& file) {
    cd->createAsset([&](store::CDAsset& row) {
      row.apiAssetId = asset.assetId;
      row.apiCurrentVersion = asset.currentVersion;
      row.apiFilePath = filepath;
      row.apiOriginalHash = asset.originalHash;
      row.lastSyncDate = formatSyncDate(clock.now());
      row.syncStatus = "Synced";
      row.systemFileId = test::fileNumberOf(syncDirectory / file);
    });
  }

  bool requested(const std::string& target) const {
    for (const auto& request : service.requests()) {
      if (request.target == target) return true;
    }
    return false;
  }
};

// Hidden items and names spelt in another Unicode form: each action leaves nothing to do.
const UserAction kActionsThatAskForNothing[] = {
    {"a hidden file synced by an older version stays where it is",
     [](DetectionUserActionsTest& t) { t.syncedFile(nullptr, ".notes.txt", "n"); }},
    {"a hidden file inside a project, on the server only, is not downloaded",
     [](DetectionUserActionsTest& t) {
       t.syncedProject("p1", "Album");
       t.seedServerAsset("p1", "mix/.cache/take.wav", "t");
     }},
    {"a hidden folder's file, with a row but gone from disk, is not offered for deletion",
     [](DetectionUserActionsTest& t) {
       const auto album = t.syncedProject("p1", "Album");
       t.syncedFile(&album, ".drafts/a.txt", "a");
       std::filesystem::remove_all(t.syncDirectory / "Album" / ".drafts");
     }},
    {"a server project whose folder would be hidden is not downloaded",
     [](DetectionUserActionsTest& t) {
       t.seedServerProject("p2", ".Archive");
       t.seedServerAsset("p2", "a.txt", "a");
     },
     "/v0.1/projects/p2/assets"},
    {"a file renamed to the decomposed spelling of its name is not renamed",
     [](DetectionUserActionsTest& t) {
       t.syncedFile(nullptr, "Caf" + kComposedE + ".txt", "c");
       std::filesystem::rename(t.syncDirectory / ("Caf" + kComposedE + ".txt"),
                               t.syncDirectory / ("Caf" + kDecomposedE + ".txt"));
     }},
    {"a file restored under the decomposed spelling of its name is the same file",
     [](DetectionUserActionsTest& t) {
       const auto album = t.syncedProject("p1", "Album");
       t.syncedFile(&album, "Caf" + kComposedE + ".txt", "c");
       std::filesystem::remove(t.syncDirectory / "Album" / ("Caf" + kComposedE + ".txt"));
       t.diskFileAt("Album/Caf" + kDecomposedE + ".txt", "c");
     }},
    {"a server that keeps names decomposed has not renamed anything",
     [](DetectionUserActionsTest& t) {
       const auto asset = t.seedServerAsset("", "Caf" + kDecomposedE + ".txt", "c");
       t.diskFileAt("Caf" + kComposedE + ".txt", "c");
       t.rowFor(asset, "Caf" + kComposedE + ".txt", "Caf" + kComposedE + ".txt");
     }},
    {"a project folder restored under the decomposed spelling of its name is the same project",
     [](DetectionUserActionsTest& t) {
       t.syncedProject("p1", "Caf" + kComposedE);
       std::filesystem::remove(t.syncDirectory / ("Caf" + kComposedE));
       std::filesystem::create_directories(t.syncDirectory / ("Caf" + kDecomposedE));
     }},
};

TEST_P(DetectionUserActionsTest, AsksForNothing) {
  GetParam().act(*this);
  EXPECT_THAT(detectedChanges(), IsEmpty());
  if (GetParam().notRequested) {
    EXPECT_FALSE(requested(GetParam().notRequested));
  }
}

INSTANTIATE_TEST_SUITE_P(HiddenAndUnicodeNames, DetectionUserActionsTest, testing::ValuesIn(kActionsThatAskForNothing),
                         [](const testing::TestParamInfo<UserAction>& info) {
                           // The action's words, each capitalised, letters and digits only.
                           std::string name;
                           bool wordStart = true;
                           for (const char c : std::string(info.param.name)) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) {
                               wordStart = true;
                               continue;
                             }
                             name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
                             wordStart = false;
                           }
                           return name;
                         });

TEST_F(DetectionUserActionsTest, ALostStoreIsRebuiltWithoutMovingAFileAndAFileChangedMeanwhileGoesUpAsAVersion) {
  std::vector<std::string> files;
  for (const char* name : {"scrap 1.txt", "scrap 2.txt", "scrap 3.txt", "scrap 4.txt"}) {
    syncedFile(nullptr, name, std::string("bytes of ") + name);
    files.push_back(name);
  }
  int projectNumber = 0;
  for (const char* name : {"Album", "Demo", "Notes"}) {
    const auto project = syncedProject("p" + std::to_string(++projectNumber), name);
    for (int i = 0; i < 32; ++i) {
      const std::string filepath = (i % 4 == 0 ? "sub/" : "") + std::string("file ") + std::to_string(i) + ".txt";
      syncedFile(&project, filepath, std::string(name) + " " + filepath);
      files.push_back(std::string(name) + "/" + filepath);
    }
  }
  ASSERT_EQ(files.size(), 100u);
  EXPECT_THAT(detectedChanges(), IsEmpty());

  // The store file is lost; meanwhile one file is edited.
  test::writeFile(syncDirectory / "Demo" / "file 7.txt", "edited while the store was gone");
  cd.reset();
  container = std::make_unique<store::PersistentContainer>(folder.path() / "new store");
  cd = std::make_shared<store::CoreData>(*container, "user-1");
  const auto requestsBefore = service.requests().size();

  // The first pass only makes the rows again.
  auto detector = makeDetector();
  detector->detect();
  const auto repairs = detector->collectDiffs();
  std::vector<std::string> repaired;
  for (const auto& change : repairs) {
    ASSERT_NE(std::dynamic_pointer_cast<RowMissing>(change), nullptr) << change->logDescription();
    repaired.push_back(std::dynamic_pointer_cast<RowMissing>(change)->disk.rootRelativePath());
    change->resolve();
  }
  std::vector<std::string> expected = files;
  expected.insert(expected.end(), {"Album", "Demo", "Notes"});
  EXPECT_THAT(repaired, testing::UnorderedElementsAreArray(expected));

  // The next pass finds the edited file only, as a change of its content.
  auto next = makeDetector();
  next->detect();
  const auto changes = next->collectDiffs();
  ASSERT_EQ(changes.size(), 1u) << testing::PrintToString(descriptions(changes));
  const auto edited = std::dynamic_pointer_cast<LocalFileModified>(changes[0]);
  ASSERT_NE(edited, nullptr);
  EXPECT_EQ(edited->disk.rootRelativePath(), "Demo/file 7.txt");
  EXPECT_TRUE(edited->type.content);
  EXPECT_FALSE(edited->type.filename);

  // Nothing was sent to the service but the lists.
  const auto requests = service.requests();
  for (std::size_t i = requestsBefore; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, "GET") << requests[i].target;
  }
}

}  // namespace
}  // namespace tessary
