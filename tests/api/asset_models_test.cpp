#include "api/asset.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>

#include "api/asset_requests.h"
#include "api/decoder.h"
#include "api/safe_relative_path.h"

namespace tessary::Api::Assets::Models {
namespace {

using ::testing::ElementsAre;

const char* const kAssetJson = R"({
  "assetId": "a1",
  "originalHash": "abc123",
  "files": [{"type": "original", "url": "http://127.0.0.1/files/a1"}, null],
  "uploadDate": "2023-05-01T12:34:56.789Z",
  "currentVersion": 3,
  "filepath": "Drums/kick.wav",
  "tags": ["a", null, "b"]
})";

nlohmann::json assetJson() { return nlohmann::json::parse(kAssetJson); }

Asset decodeAsset(const nlohmann::json& json) { return decoder().decode<Asset>(json.dump()); }

TEST(AssetModelTest, ReadsEveryFieldAndDropsNullItems) {
  const Asset asset = decodeAsset(assetJson());
  EXPECT_EQ(asset.assetId, "a1");
  EXPECT_EQ(asset.originalHash, "abc123");
  EXPECT_THAT(asset.files, ElementsAre(Asset::File{"original", "http://127.0.0.1/files/a1"}));
  EXPECT_EQ(asset.uploadDate, parseApiDate("2023-05-01T12:34:56.789Z"));
  EXPECT_EQ(asset.currentVersion, 3);
  EXPECT_EQ(asset.filepath, "Drums/kick.wav");
  EXPECT_THAT(asset.tags, ElementsAre("a", "b"));
}

TEST(AssetModelTest, EveryKeyIsRequiredAndTyped) {
  for (const char* key : {"assetId", "originalHash", "files", "uploadDate", "currentVersion", "filepath", "tags"}) {
    SCOPED_TRACE(key);
    auto missing = assetJson();
    missing.erase(key);
    EXPECT_THROW(decodeAsset(missing), nlohmann::json::exception);
    auto wrongType = assetJson();
    wrongType[key] = key == std::string("currentVersion") ? nlohmann::json("3") : nlohmann::json(3);
    EXPECT_THROW(decodeAsset(wrongType), nlohmann::json::exception);
  }
  auto fraction = assetJson();
  fraction["currentVersion"] = 1.5;
  EXPECT_THROW(decodeAsset(fraction), nlohmann::json::exception);
  auto fileWithoutUrl = assetJson();
  fileWithoutUrl["files"] = nlohmann::json::parse(R"([{"type": "original"}])");
  EXPECT_THROW(decodeAsset(fileWithoutUrl), nlohmann::json::exception);
}

TEST(AssetModelTest, WritesTheSevenKeysAndReadsThemBack) {
  const Asset asset = decodeAsset(assetJson());
  const nlohmann::json written = asset;
  EXPECT_EQ(written.size(), 7u);
  EXPECT_EQ(written.at("uploadDate"), "2023-05-01T12:34:56.789Z");
  EXPECT_EQ(written.get<Asset>(), asset);
}

TEST(AssetListTest, NullAssetsAreDroppedAndOneBadAssetFailsTheList) {
  const auto list = decoder().decode<AssetList>(std::string(R"({"assets": [null, )") + kAssetJson + ", null]}");
  ASSERT_EQ(list.assets.size(), 1u);
  EXPECT_EQ(list.assets[0].assetId, "a1");
  EXPECT_TRUE(decoder().decode<AssetList>(R"({"assets": []})").assets.empty());

  auto withoutMilliseconds = assetJson();
  withoutMilliseconds["uploadDate"] = "2023-05-01T12:34:56Z";
  auto withoutTags = assetJson();
  withoutTags.erase("tags");
  for (const auto& bad : {withoutMilliseconds, withoutTags}) {
    const nlohmann::json body = {{"assets", {assetJson(), bad}}};
    EXPECT_THROW(decoder().decode<AssetList>(body.dump()), nlohmann::json::exception);
  }
  EXPECT_THROW(decoder().decode<AssetList>("{}"), nlohmann::json::exception);
  EXPECT_THROW(decoder().decode<AssetList>(R"({"assets": {}})"), nlohmann::json::exception);
}

TEST(AssetModelTest, TheOriginalFileIsTheFirstRenditionOfExactlyThatType) {
  struct Case {
    const char* name;
    std::vector<Asset::File> files;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"none", {}, std::nullopt},
      {"other case only", {{"Original", "u1"}}, std::nullopt},
      {"after a preview", {{"preview", "u1"}, {"original", "u2"}}, "u2"},
      {"two originals", {{"original", "u1"}, {"original", "u2"}}, "u1"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    Asset asset;
    asset.files = testCase.files;
    EXPECT_EQ(asset.originalFileUrl(), testCase.expected);
  }
}

TEST(AssetModelTest, TheOriginalSha256IsTheHashOnlyWhenItIsOneInLowercase) {
  const std::string digest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    std::string originalHash;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"a digest", digest, digest},
      {"in capitals", upper, digest},
      {"empty", "", std::nullopt},
      {"one digit short", digest.substr(1), std::nullopt},
      {"one digit more", digest + "0", std::nullopt},
      {"not hexadecimal", "g" + digest.substr(1), std::nullopt},
      {"another kind of hash", "d41d8cd98f00b204e9800998ecf8427e", std::nullopt},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    Asset asset;
    asset.originalHash = testCase.originalHash;
    EXPECT_EQ(asset.originalSha256(), testCase.expected);
  }
}

Projects::Models::Project projectNamed(std::string name) {
  Projects::Models::Project project;
  project.name = std::move(name);
  return project;
}

TEST(AssetModelTest, TheRootRelativePathUsesTheServersProjectName) {
  Asset asset;
  asset.filepath = "Drums/kick.wav";
  const auto project = projectNamed("Album: One");
  EXPECT_EQ(asset.rootRelativePath(&project), "Album: One/Drums/kick.wav");
  EXPECT_EQ(asset.rootRelativePath(nullptr), "Drums/kick.wav");
}

TEST(AssetModelTest, TheCheckedPathRefusesWhatWouldLeaveItsFolder) {
  struct Case {
    const char* projectName;  // nullptr: a scrap
    const char* filepath;
    bool safe;
  };
  const Case cases[] = {
      {"Album", "Drums/kick.wav", true},
      {"Album", "kick.wav", true},
      {"Album", "..kick.wav", true},
      {nullptr, "notes.txt", true},
      {nullptr, ".hidden", true},
      {"Album", "../kick.wav", false},
      {"Album", "Drums/../../kick.wav", false},
      {"Album", "./kick.wav", false},
      {"Album", "/etc/passwd", false},
      {"Album", "Drums//kick.wav", false},
      {"Album", "Drums/", false},
      {"Album", "", false},
      {"Album", "..", false},
      {"..", "kick.wav", false},
      {".", "kick.wav", false},
      {"", "kick.wav", false},
      {"A/B", "kick.wav", false},
      {nullptr, "Drums/kick.wav", false},  // a scrap lies directly in the sync folder
      {nullptr, "..", false},
      {nullptr, "", false},
      {nullptr, "/notes.txt", false},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(std::string(testCase.projectName ? testCase.projectName : "(scrap)") + " | " + testCase.filepath);
    Asset asset;
    asset.filepath = testCase.filepath;
    const auto project = projectNamed(testCase.projectName ? testCase.projectName : "");
    const auto* projectOrNone = testCase.projectName ? &project : nullptr;
    if (testCase.safe) {
      EXPECT_EQ(asset.checkedRootRelativePath(projectOrNone), asset.rootRelativePath(projectOrNone));
    } else {
      EXPECT_THROW(asset.checkedRootRelativePath(projectOrNone), UnsafePathError);
    }
  }
  Asset withNul;
  withNul.filepath = std::string("a\0b", 3);
  EXPECT_THROW(withNul.checkedRootRelativePath(nullptr), UnsafePathError);
}

TEST(AssetRequestsTest, AnAbsentPathIsLeftOut) {
  EXPECT_EQ(nlohmann::json(UpdateAssetRequest{}).dump(), "{}");
  EXPECT_EQ(nlohmann::json(UpdateAssetRequest{"Drums/kick.wav"}).dump(), R"({"filepath":"Drums/kick.wav"})");
  EXPECT_FALSE(nlohmann::json::parse(R"({"filepath": null})").get<UpdateAssetRequest>().filepath.has_value());

  const CreateAssetRequest create{{"x", "a.txt", "text/plain"}, std::nullopt};
  const nlohmann::json written = create;
  EXPECT_FALSE(written.contains("filepath"));
  const auto readBack = written.get<CreateAssetRequest>();
  EXPECT_EQ(readBack.file, create.file);
  EXPECT_FALSE(readBack.filepath.has_value());
  EXPECT_THROW(nlohmann::json::parse(R"({"filepath": "a"})").get<CreateAssetRequest>(), nlohmann::json::exception);
  EXPECT_EQ(nlohmann::json(CreateVersionRequest{create.file}).get<CreateVersionRequest>().file, create.file);
}

}  // namespace
}  // namespace tessary::Api::Assets::Models
