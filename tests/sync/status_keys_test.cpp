// The badge dictionary follows the items through the app's real pass over a real folder, store and
// devservice: an item that is removed or moved takes its entry with it, and a pass drops the
// entries of items that are no longer there, also those of another sync folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "foundation/defaults_suite.h"
#include "foundation/file_url.h"
#include "sync/sync_status_writer.h"
#include "tests/support/temporary_trash.h"
#include "tests/sync/real_pass_fixture.h"

namespace tessary::test {
namespace {

using namespace std::chrono_literals;

class StatusKeysTest : public RealPassFixture {
 public:
  // For the table's changes.
  devservice::DevService& server() { return service; }
  std::filesystem::path itemPath(const std::string& rootRelativePath) const { return syncDirectory / rootRelativePath; }

  StatusKeysTest() { TemporaryTrash::forThisProcess(); }

  // A synced scrap pair and a project with a file in a subfolder, all with their entries.
  void syncEverything() {
    album = syncedProject("p1", "Album");
    scrapA = syncedFile(nullptr, "a.txt", "one");
    syncedFile(nullptr, "b.txt", "two");
    syncedFile(&*album, "mix/x.txt", "three");
    fileY = syncedFile(&*album, "y.txt", "four");
    runPass();
    ASSERT_EQ(statusKeys(), (std::set<std::string>{"a.txt", "b.txt", "Album", "Album/mix/x.txt", "Album/y.txt"}));
  }

  // The keys of "StatusDict": paths below the sync folder, any other key as it stands.
  std::set<std::string> statusKeys() {
    statuses.flush();
    const std::string prefix = fileUrlText(syncDirectory) + "/";
    std::set<std::string> keys;
    const auto dictionary = appGroup.stringDictionary(SyncStatusWriter::kStatusDictKey).value();
    for (const auto& [key, status] : dictionary) {
      keys.insert(key.starts_with(prefix) ? key.substr(prefix.size()) : key);
    }
    return keys;
  }

  std::optional<store::CDProjectReadOnly> album;
  std::optional<store::CDAssetReadOnly> scrapA;
  std::optional<store::CDAssetReadOnly> fileY;
};

struct KeyCase {
  const char* name;
  std::function<void(StatusKeysTest&)> change;
  std::set<std::string> keys;
};

void PrintTo(const KeyCase& testCase, std::ostream* out) { *out << testCase.name; }

class ItemChangeKeysTest : public StatusKeysTest, public testing::WithParamInterface<KeyCase> {};

// Each change of the table, after a pass that gave every item its entry; the next pass leaves
// exactly the entries of the items that are there.
TEST_P(ItemChangeKeysTest, AnItemThatIsRemovedOrMovedTakesItsEntryWithIt) {
  ASSERT_NO_FATAL_FAILURE(syncEverything());
  clock.advance(2s);

  GetParam().change(*this);
  runPass();

  EXPECT_EQ(statusKeys(), GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ItemChangeKeysTest,
    testing::Values(
        KeyCase{"ScrapDeletedOnTheServer", [](StatusKeysTest& t) { t.server().deleteAsset(*t.scrapA->apiAssetId); },
                {"b.txt", "Album", "Album/mix/x.txt", "Album/y.txt"}},
        KeyCase{"FileMovedOnTheServer",
                [](StatusKeysTest& t) { t.server().changeAsset(*t.fileY->apiAssetId, "mix/z.txt", std::nullopt); },
                {"a.txt", "b.txt", "Album", "Album/mix/x.txt", "Album/mix/z.txt"}},
        KeyCase{"ProjectRenamedOnTheServer", [](StatusKeysTest& t) { t.server().renameProject("p1", "Live"); },
                {"a.txt", "b.txt", "Live", "Live/mix/x.txt", "Live/y.txt"}},
        KeyCase{"ProjectDeletedOnTheServer", [](StatusKeysTest& t) { t.server().deleteProject("p1"); },
                {"a.txt", "b.txt"}},
        KeyCase{"FileRenamedHere",
                [](StatusKeysTest& t) {
                  std::filesystem::rename(t.itemPath("a.txt"), t.itemPath("c.txt"));
                },
                {"b.txt", "c.txt", "Album", "Album/mix/x.txt", "Album/y.txt"}},
        KeyCase{"ProjectFolderRenamedHere",
                [](StatusKeysTest& t) {
                  std::filesystem::rename(t.itemPath("Album"), t.itemPath("Songs"));
                },
                {"a.txt", "b.txt", "Songs", "Songs/mix/x.txt", "Songs/y.txt"}},
        KeyCase{"FileRemovedByHand",
                [](StatusKeysTest& t) { std::filesystem::remove(t.itemPath("Album/y.txt")); },
                {"a.txt", "b.txt", "Album", "Album/mix/x.txt"}}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST_F(StatusKeysTest, APassDropsTheEntriesOfAnotherSyncFolder) {
  const std::filesystem::path earlier = folder.path() / "Earlier";
  const std::filesystem::path sibling = folder.path() / "Tessary Backup";
  defaults::DefaultsDictionary left;
  for (const auto& item : {earlier / "a.txt", earlier / "Album", earlier / "Album/x.txt", sibling / "s.txt"}) {
    left.emplace(fileUrlText(item), defaults::DefaultsValue{std::string("Synced")});
  }
  appGroup.set(SyncStatusWriter::kStatusDictKey, defaults::DefaultsValue{std::move(left)});
  syncedFile(nullptr, "a.txt", "one");

  runPass();

  EXPECT_EQ(statusKeys(), std::set<std::string>{"a.txt"});
}

}  // namespace
}  // namespace tessary::test
