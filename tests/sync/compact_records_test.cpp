// The compact forms detection keeps of store rows and server records give back exactly the
// snapshot and the model they were made from, and the file URLs of one list share one prefix.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "sync/detection/compact_asset_row.h"
#include "sync/detection/compact_server_asset.h"
#include "sync/detection/packed_hash.h"

namespace tessary {
namespace {

using Api::Assets::Models::Asset;
using store::CDAssetReadOnly;

// Sets every field the compact row keeps, including a path with non-ASCII bytes and a 64-character
// hash. The round trip therefore covers multi-byte text and the packed hash form.
CDAssetReadOnly fullRow() {
  CDAssetReadOnly row;
  row.managedObjectId = {"CDAsset", 42};
  row.apiAssetId = "a1";
  row.apiCurrentVersion = 7;
  row.apiFilePath = "takes/Caf\xC3\xA9 take.wav";
  row.apiOriginalHash = std::string(64, 'f');
  row.apiProjectId = "p1";
  row.apiTags = "";
  row.apiUserId = "u1";
  row.lastSyncDate = "2024-02-03T04:05:06.789Z";
  row.syncStatus = "Synced";
  row.systemFileId = "123456789:987";
  return row;
}

// The compact form must compare equal to its source row as a whole, and each accessor must match
// its own field.
TEST(CompactRecordsTest, ARowGivesBackItsSnapshot) {
  struct RowCase {
    const char* name;
    CDAssetReadOnly row;
  };
  CDAssetReadOnly empty;
  // Only the object id, a temporary one, is set. This checks that absent fields come back absent
  // rather than empty.
  empty.managedObjectId = store::ManagedObjectId::temporary("CDAsset");
  const std::vector<RowCase> cases = {{"every field", fullRow()}, {"no text but the id", empty}};
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const CompactAssetRow compact(testCase.row);
    EXPECT_EQ(compact.snapshot(), testCase.row);
    EXPECT_EQ(compact.systemFileId(), testCase.row.systemFileId);
    EXPECT_EQ(compact.apiFilePath(), testCase.row.apiFilePath);
    EXPECT_EQ(compact.apiAssetId(), testCase.row.apiAssetId);
    EXPECT_EQ(compact.apiOriginalHash(), testCase.row.apiOriginalHash);
    EXPECT_EQ(compact.lastSyncDate(), testCase.row.lastSyncDate);
    EXPECT_EQ(compact.apiCurrentVersion(), testCase.row.apiCurrentVersion);
  }
}

// Each text must unpack to itself, and every way of comparing packed and plain forms must agree
// with plain text equality. The list covers uppercase, odd length ("abc"), empty, non-hex, exactly
// 128 and longer texts.
TEST(CompactRecordsTest, AHashPacksToOneFormAndComparesAsItsText) {
  // Hashes of up to 128 digits pack without an allocation, longer ones into a text.
  const std::vector<std::string> texts = {std::string(64, 'a') + "09", "ABCDEF",     "abc", "", "not a hash", "0a",
                                          std::string(128, 'c'),       std::string(200, 'b'),
                                          std::string(300, 'Z')};
  // Each text is compared against every text in the list, itself included, so both equal and
  // unequal pairs are checked for all four mixes of packed and plain forms.
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const std::string packed = packedHash(text);
    EXPECT_EQ(unpackedHash(packed), text);
    for (const auto& other : texts) {
      const bool same = text == other;
      const std::string otherPacked = packedHash(other);
      EXPECT_EQ(HashView::packed(packed) == HashView::packed(otherPacked), same) << other;
      EXPECT_EQ(HashView::packed(packed) == HashView::text(other), same) << other;
      EXPECT_EQ(HashView::text(text) == HashView::packed(otherPacked), same) << other;
      EXPECT_EQ(HashView::packed(packed) == std::string_view(other), same) << other;
    }
  }
  // Only a 64-digit lowercase hex text is held to this exact size; the other lengths are checked
  // for round trip and equality alone.
  EXPECT_EQ(packedHash(std::string(64, 'f')).size(), 33u) << "a SHA-256 hash in 32 bytes and its marker";
}

// Fixes every scalar field, so the cases differ only in their file list and tags.
Asset serverAsset(std::string id, std::vector<Asset::File> files, std::vector<std::string> tags = {}) {
  Asset asset;
  asset.assetId = std::move(id);
  asset.originalHash = std::string(64, 'e');
  asset.files = std::move(files);
  asset.uploadDate = Api::Date(std::chrono::milliseconds(1700000000123));
  asset.currentVersion = 3;
  asset.filepath = "mix/a.wav";
  asset.tags = std::move(tags);
  return asset;
}

// The compact form must rebuild a model equal to the original, whatever URL prefix it shares.
TEST(CompactRecordsTest, AServerRecordGivesBackItsModel) {
  struct AssetCase {
    const char* name;
    Asset asset;
  };
  std::vector<Asset::File> many;
  for (int file = 0; file < 70; ++file) many.push_back({"t", "https://files.example/k/" + std::to_string(file)});
  const std::vector<AssetCase> cases = {
      {"one original file", serverAsset("a1", {{"original", "https://files.example/files/k1"}}, {"live", "mix"})},
      {"no file", serverAsset("a2", {})},
      {"files on two hosts and a URL without a slash",
       serverAsset("a3", {{"original", "https://files.example/files/k3"},
                          {"preview", "https://cdn.example/p/k3.mp3"},
                          {"odd", "no-slash"}})},
      {"more files than the prefix marks", serverAsset("a4", many)},
  };
  // One prefix object serves all cases in turn, so later assets are compacted against whatever
  // prefix the earlier ones left.
  SharedUrlPrefix prefix;
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const CompactServerAsset compact(testCase.asset, prefix);
    EXPECT_EQ(compact.model(), testCase.asset);
    EXPECT_EQ(compact.assetId(), testCase.asset.assetId);
    EXPECT_EQ(compact.filepath(), testCase.asset.filepath);
    EXPECT_EQ(compact.originalHash(), testCase.asset.originalHash);
    EXPECT_EQ(compact.currentVersion(), testCase.asset.currentVersion);
  }
}

// A prefix runs up to and including a URL's last shared slash.
TEST(CompactRecordsTest, TheFileUrlsOfOneListShareOnePrefix) {
  SharedUrlPrefix prefix;
  const auto first = prefix.prefixFor("http://127.0.0.1:8980/files/k1");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first, "http://127.0.0.1:8980/files/");
  // The check compares pointers, not text: a second URL under the same folder gets back the very
  // object the first call returned.
  EXPECT_EQ(prefix.prefixFor("http://127.0.0.1:8980/files/k2"), first) << "the same object, held once";

  // URLs with a folder of their own per asset: the prefix falls back to what they share.
  SharedUrlPrefix perAsset;
  perAsset.prefixFor("https://cdn.example/assets/a1/original");
  const auto shared = perAsset.prefixFor("https://cdn.example/assets/a2/original");
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(*shared, "https://cdn.example/assets/");
  EXPECT_EQ(perAsset.prefixFor("https://cdn.example/assets/a3/original"), shared);

  // Another host shares only the scheme: the new URL's folders become the prefix.
  const auto other = perAsset.prefixFor("https://other.example/x/k");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(*other, "https://other.example/x/");
  // A URL with no slash has no prefix, and nullptr comes back.
  EXPECT_EQ(perAsset.prefixFor("no-slash-at-all"), nullptr);
}

}  // namespace
}  // namespace tessary
