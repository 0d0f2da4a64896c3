#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "store/core_data.h"
#include "store/free_name_search.h"
#include "tests/store/store_fixture.h"

namespace tessary::store {
namespace {

struct AssetRow {
  std::string user;
  std::optional<std::string> projectId;
  std::string path;
  std::optional<std::string> assetId;
};

struct AssetNameCase {
  const char* title;
  std::vector<AssetRow> rows;
  std::string wanted;
  std::optional<std::string> projectId;
  std::optional<std::string> excludedAssetId;
  std::string expected;
};

// "e" followed by the combining acute accent, and the precomposed "é".
const std::string kDecomposedE = "e\xCC\x81";
const std::string kComposedE = "\xC3\xA9";

class AvailableNameTest : public test::StoreTest {};

TEST_F(AvailableNameTest, AssetNamesAreTheFirstCopyNameNoRowOfTheScopeHolds) {
  const AssetNameCase cases[] = {
      {"nothing taken", {}, "Photo.jpg", "p1", std::nullopt, "Photo.jpg"},
      {"name and first copy taken",
       {{"u", "p1", "Photo.jpg", "a1"}, {"u", "p1", "Photo copy.jpg", "a2"}},
       "Photo.jpg", "p1", std::nullopt, "Photo copy 2.jpg"},
      {"a copy name whose next copy is taken too",
       {{"u", "p1", "Photo copy 2.jpg", "a1"}, {"u", "p1", "Photo copy 3.jpg", "a2"}},
       "Photo copy 2.jpg", "p1", std::nullopt, "Photo copy 4.jpg"},
      {"a copy name with a text that is no count",
       {{"u", "p1", "Notes copy final.txt", "a1"}, {"u", "p1", "Notes copy.txt", "a2"}},
       "Notes copy final.txt", "p1", std::nullopt, "Notes copy 2.txt"},
      {"a name differing only in case is no clash",
       {{"u", "p1", "PHOTO.jpg", "a1"}},
       "Photo.jpg", "p1", std::nullopt, "Photo.jpg"},
      {"a case-only difference further down the chain",
       {{"u", "p1", "Photo.jpg", "a1"}, {"u", "p1", "PHOTO COPY.jpg", "a2"}},
       "Photo.jpg", "p1", std::nullopt, "Photo copy.jpg"},
      {"the asset left out keeps its own name",
       {{"u", "p1", "Photo.jpg", "a1"}},
       "Photo.jpg", "p1", "a1", "Photo.jpg"},
      {"leaving out another asset does not free the name",
       {{"u", "p1", "Photo.jpg", "a1"}},
       "Photo.jpg", "p1", "a2", "Photo copy.jpg"},
      {"a row waiting for its upload holds its name even when an asset is left out",
       {{"u", "p1", "Photo.jpg", std::nullopt}},
       "Photo.jpg", "p1", "a1", "Photo copy.jpg"},
      {"a scrap does not block a project asset",
       {{"u", std::nullopt, "Photo.jpg", "a1"}},
       "Photo.jpg", "p1", std::nullopt, "Photo.jpg"},
      {"a project asset does not block a scrap",
       {{"u", "p1", "Photo.jpg", "a1"}},
       "Photo.jpg", std::nullopt, std::nullopt, "Photo.jpg"},
      {"scraps block scraps",
       {{"u", std::nullopt, "Photo.jpg", "a1"}},
       "Photo.jpg", std::nullopt, std::nullopt, "Photo copy.jpg"},
      {"another project's asset does not block",
       {{"u", "p2", "Photo.jpg", "a1"}},
       "Photo.jpg", "p1", std::nullopt, "Photo.jpg"},
      {"another user's asset does not block",
       {{"someone-else", "p1", "Photo.jpg", "a1"}},
       "Photo.jpg", "p1", std::nullopt, "Photo.jpg"},
      {"a decomposed row blocks the composed name",
       {{"u", "p1", "Caf" + kDecomposedE + ".jpg", "a1"}},
       "Caf" + kComposedE + ".jpg", "p1", std::nullopt, "Caf" + kComposedE + " copy.jpg"},
      {"a composed row blocks the decomposed name, and so does its copy",
       {{"u", "p1", "Caf" + kComposedE + ".jpg", "a1"}, {"u", "p1", "Caf" + kComposedE + " copy.jpg", "a2"}},
       "Caf" + kDecomposedE + ".jpg", "p1", std::nullopt, "Caf" + kDecomposedE + " copy 2.jpg"},
      {"a path below a dotted folder",
       {{"u", "p1", "album.v2/Track", "a1"}},
       "album.v2/Track", "p1", std::nullopt, "album.v2/Track copy"},
      {"wildcard characters are plain text",
       {{"u", "p1", "100%_done.txt", "a1"}, {"u", "p1", "100%_done copy.txt", "a2"}, {"u", "p1", "100xxdone copy 2.txt", "a3"}},
       "100%_done.txt", "p1", std::nullopt, "100%_done copy 2.txt"},
      {"a backslash is plain text",
       {{"u", "p1", "a\\b.txt", "a1"}, {"u", "p1", "ab copy.txt", "a2"}},
       "a\\b.txt", "p1", std::nullopt, "a\\b copy.txt"},
      {"a name cut short is no clash, nor a longer one",
       {{"u", "p1", "Phot.jpg", "a1"}, {"u", "p1", "Photos.jpg", "a2"}},
       "Photo.jpg", "p1", std::nullopt, "Photo.jpg"},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    CoreData::eraseAll(*container_);
    for (const auto& row : c.rows) {
      storeFor(row.user)->createAsset([&](CDAsset& asset) {
        asset.apiProjectId = row.projectId;
        asset.apiFilePath = row.path;
        asset.apiAssetId = row.assetId;
      });
    }
    EXPECT_EQ(storeFor("u")->availableAssetName(c.wanted, c.projectId, c.excludedAssetId), c.expected);
  }
}

TEST_F(AvailableNameTest, ProjectNamesAreTheFirstCopyNameNoProjectRowOfTheUserHolds) {
  struct Case {
    const char* title;
    std::vector<std::pair<std::string, std::string>> rows;  // user, folder name
    std::string wanted;
    std::string expected;
  };
  const Case cases[] = {
      {"nothing taken", {}, "Demo", "Demo"},
      {"taken twice", {{"u", "Demo"}, {"u", "Demo copy"}}, "Demo", "Demo copy 2"},
      {"case only", {{"u", "demo"}}, "Demo", "Demo"},
      {"another user's folder", {{"v", "Demo"}}, "Demo", "Demo"},
      {"a copy name whose next copy is taken too", {{"u", "Demo copy 2"}, {"u", "Demo copy 3"}}, "Demo copy 2",
       "Demo copy 4"},
      {"a dot in a folder name counts as an extension", {{"u", "Mix 1.2"}}, "Mix 1.2", "Mix 1 copy.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    CoreData::eraseAll(*container_);
    for (const auto& [user, folder] : c.rows) {
      storeFor(user)->createProject([&](CDProject& project) { project.filePath = folder; });
    }
    EXPECT_EQ(storeFor("u")->availableProjectName(c.wanted), c.expected);
  }
}

TEST_F(AvailableNameTest, NamesTakenOutsideTheStoreCountAsTaken) {
  auto store = storeFor("u");
  store->createAsset([](CDAsset& asset) { asset.apiFilePath = "Photo copy.jpg"; });
  const std::set<std::string> onDisk{"Photo.jpg", "Photo copy 2.jpg"};
  const auto takenOnDisk = [&](const std::string& name) { return onDisk.count(name) > 0; };
  EXPECT_EQ(store->availableAssetName("Photo.jpg", std::nullopt, std::nullopt, takenOnDisk), "Photo copy 3.jpg");
  EXPECT_EQ(store->availableProjectName("Photo.jpg", takenOnDisk), "Photo copy.jpg");
}

TEST(FreeNameSearchTest, RefetchesOnlyWhenACandidateLeavesTheFetchedPrefix) {
  // Names in the store, in their folded form equal to themselves here.
  const std::vector<std::string> stored{"photo.jpg", "photo copy.jpg", "photo copy 2.jpg", "photo copy 3.jpg"};
  std::vector<std::string> prefixes;
  FreeNameSearch search(
      [&](const std::string& prefix) {
        prefixes.push_back(prefix);
        std::vector<std::string> names;
        for (const auto& name : stored) {
          if (name.rfind(prefix, 0) == 0) names.push_back(name);
        }
        return names;
      },
      {});
  EXPECT_EQ(search.firstFreeName("photo.jpg"), "photo copy 4.jpg");
  EXPECT_EQ(prefixes, std::vector<std::string>{"photo"});

  prefixes.clear();
  EXPECT_EQ(search.firstFreeName("photo copy 2.jpg"), "photo copy 4.jpg");
  EXPECT_EQ(prefixes, (std::vector<std::string>{"photo copy 2", "photo copy "}));
}

}  // namespace
}  // namespace tessary::store
