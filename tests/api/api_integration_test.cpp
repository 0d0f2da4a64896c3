// Every endpoint and the download against an in-process devservice on 127.0.0.1, over libcurl.
#include <openssl/evp.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "api/access_rejected_error.h"
#include "api/api_error.h"
#include "api/assets.h"
#include "api/download.h"
#include "api/native_support.h"
#include "api/project_assets.h"
#include "api/projects.h"
#include "api/users.h"
#include "foundation/system_file_id.h"
#include "platform/http/curl_http_client.h"
#include "platform/http/file_body.h"
#include "platform/http/transport_error.h"
#include "tests/api/fake_access_provider.h"
#include "tests/support/temporary_folder.h"
#include "tools/devservice/dev_service.h"

namespace tessary::Api {
namespace {

using Assets::Models::CreateAssetRequest;
using Assets::Models::CreateVersionRequest;
using Assets::Models::MultipartFile;
using Assets::Models::UpdateAssetRequest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0x0F]);
  }
  return text;
}

void expectRequestFailed(long status, const std::function<void()>& call) {
  try {
    call();
    ADD_FAILURE() << "no error";
  } catch (const ApiError& error) {
    EXPECT_EQ(error.errorCase(), ApiError::Case::requestFailed);
    EXPECT_EQ(error.statusCode(), status);
  }
}

class ApiIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service.seedUser({"u1", "Ada", "ada@example.com", {{"seats", 3}, {"asset_storage", 50}}, {"t1"}});
    service.seedUser({"u2", "Bo", std::nullopt, {}, {"t2"}});
    service.start();
    config.apiBaseUrl = service.baseUrl();
    api = std::make_unique<RequestCore>(config, access, http);
  }

  // An upload of `content` read from a file named `name`.
  MultipartFile fileWith(const std::string& name, const std::string& content) const {
    return MultipartFile::fromFile(test::writeFile(folder.path() / ("uploads/" + name), content));
  }

  devservice::LoggedRequest lastRequest() const {
    const auto requests = service.requests();
    EXPECT_FALSE(requests.empty());
    return requests.empty() ? devservice::LoggedRequest{} : requests.back();
  }

  devservice::DevService service;
  EnvironmentBasedConfig config = EnvironmentBasedConfig::current();
  test::FakeAccessProvider access{"t1"};
  platform::http::CurlHttpClient http;
  std::unique_ptr<RequestCore> api;
  test::TemporaryFolder folder;
};

TEST_F(ApiIntegrationTest, ScrapsAreCreatedListedRenamedVersionedAndDeleted) {
  const std::string content(3 * 1024 * 1024 + 7, 'q');  // large enough to cross the wire in chunks
  const auto created = Assets::create(*api, {fileWith("Mix one.mp3", content), "Mix one.mp3"});
  EXPECT_EQ(created.filepath, "Mix one.mp3");
  EXPECT_EQ(created.originalHash, sha256Hex(content));
  EXPECT_EQ(created.currentVersion, 1);
  ASSERT_TRUE(created.originalFileUrl().has_value());
  EXPECT_EQ(service.assetContent(created.assetId), content);

  const auto upload = lastRequest();
  EXPECT_EQ(upload.method, "POST");
  EXPECT_EQ(upload.target, "/v0.1/assets");
  EXPECT_EQ(upload.header("Authorization"), "Bearer t1");
  EXPECT_EQ(upload.header("Accept"), "application/json");
  EXPECT_EQ(upload.header("Content-Type"), "multipart/form-data; boundary=Boundary-x5sAgzNhCjJBuc2");
  ASSERT_EQ(upload.parts.size(), 2u);
  EXPECT_EQ(upload.parts[0].name, "file");
  EXPECT_EQ(upload.parts[0].filename, "Mix one.mp3");
  EXPECT_EQ(upload.parts[0].contentType, "audio/mpeg");
  EXPECT_EQ(upload.parts[0].size, content.size());
  EXPECT_EQ(upload.parts[1].name, "filepath");
  EXPECT_EQ(upload.parts[1].text, "Mix one.mp3");

  const auto listed = Assets::list(*api);
  ASSERT_EQ(listed.assets.size(), 1u);
  EXPECT_EQ(listed.assets[0], created);
  EXPECT_EQ(lastRequest().header("Content-Type"), "application/json");

  const auto renamed = Assets::update(*api, created.assetId, UpdateAssetRequest{"Mix two.mp3"});
  EXPECT_EQ(renamed.filepath, "Mix two.mp3");
  EXPECT_EQ(lastRequest().bodyExcerpt, R"({"filepath":"Mix two.mp3"})");

  const auto versioned = Assets::createVersion(*api, created.assetId, CreateVersionRequest{fileWith("x.mp3", "v2")});
  EXPECT_EQ(versioned.currentVersion, 2);
  EXPECT_EQ(versioned.originalHash, sha256Hex("v2"));
  EXPECT_EQ(lastRequest().target, "/v0.1/assets/" + created.assetId + "/versions");
  ASSERT_EQ(lastRequest().parts.size(), 1u);

  Assets::delete_(*api, created.assetId);
  EXPECT_EQ(lastRequest().method, "DELETE");
  EXPECT_THAT(Assets::list(*api).assets, IsEmpty());
}

// The boundary line lies across the first megabyte, where a search that reads the file in pieces
// must still find it; the upload then uses a boundary of its own and the bytes arrive unchanged.
TEST_F(ApiIntegrationTest, AFileHoldingTheBoundaryLineArrivesIntact) {
  const std::string line = std::string("\r\n--") + multipartBoundary + "\r\n";
  std::string content(3 * 1024 * 1024, 'b');
  content.replace(1024 * 1024 - line.size() / 2, line.size(), line);
  content += std::string("\r\n--") + multipartBoundary + "--\r\n";

  const auto created = Assets::create(*api, {fileWith("capture.bin", content), "capture.bin"});

  EXPECT_EQ(service.assetContent(created.assetId), content);
  const auto upload = lastRequest();
  EXPECT_NE(upload.header("Content-Type"), std::string("multipart/form-data; boundary=") + multipartBoundary);
  ASSERT_EQ(upload.parts.size(), 2u);
  EXPECT_EQ(upload.parts[0].size, content.size());
  EXPECT_EQ(upload.parts[1].text, "capture.bin");
}

// The size taken when the file was opened is the length the request announces.
TEST_F(ApiIntegrationTest, AFileThatChangedAfterItWasTakenFailsTheUploadAndNothingIsStored) {
  const auto path = test::writeFile(folder.path() / "uploads/grows.bin", "first");
  const auto file = MultipartFile::fromFile(path);
  std::ofstream(path, std::ios::binary | std::ios::app) << " and more";

  EXPECT_THROW(Assets::create(*api, {file, "grows.bin"}), platform::http::FileChangedError);

  EXPECT_THAT(service.requests(), IsEmpty());
  EXPECT_THAT(Assets::list(*api).assets, IsEmpty());
}

TEST_F(ApiIntegrationTest, ProjectsAndTheirAssetsGoThroughTheirOwnPaths) {
  const auto project = Projects::create(*api, {"Album"});
  EXPECT_EQ(project.name, "Album");
  EXPECT_EQ(lastRequest().bodyExcerpt, R"({"name":"Album"})");

  const auto created =
      ProjectAssets::create(*api, project.projectId, {fileWith("kick.wav", "boom"), "Drums/kick.wav"});
  EXPECT_EQ(created.filepath, "Drums/kick.wav");
  EXPECT_EQ(lastRequest().target, "/v0.1/projects/" + project.projectId + "/assets");
  EXPECT_EQ(created.checkedRootRelativePath(&project), "Album/Drums/kick.wav");

  const auto listed = ProjectAssets::list(*api, project.projectId);
  ASSERT_EQ(listed.assets.size(), 1u);
  EXPECT_EQ(listed.assets[0].assetId, created.assetId);
  EXPECT_THAT(Assets::list(*api).assets, IsEmpty());  // not a scrap

  const auto moved = ProjectAssets::update(*api, created.assetId, project.projectId, UpdateAssetRequest{"kick.wav"});
  EXPECT_EQ(moved.filepath, "kick.wav");
  EXPECT_EQ(lastRequest().target, "/v0.1/projects/" + project.projectId + "/assets/" + created.assetId);
  const auto unchanged = ProjectAssets::update(*api, created.assetId, project.projectId, UpdateAssetRequest{});
  EXPECT_EQ(unchanged.filepath, "kick.wav");
  EXPECT_EQ(lastRequest().bodyExcerpt, "{}");

  const auto versioned =
      ProjectAssets::createVersion(*api, created.assetId, project.projectId, {fileWith("kick.wav", "BOOM")});
  EXPECT_EQ(versioned.currentVersion, 2);
  EXPECT_EQ(service.assetContent(created.assetId), "BOOM");

  ProjectAssets::delete_(*api, created.assetId, project.projectId);
  EXPECT_THAT(ProjectAssets::list(*api, project.projectId).assets, IsEmpty());

  const auto renamed = Projects::update(*api, project.projectId, {"Album II"});
  EXPECT_EQ(renamed.name, "Album II");
  Projects::delete_(*api, project.projectId);
  EXPECT_THAT(Projects::list(*api).projects, IsEmpty());
}

// The service carries a request out and its connection breaks before any byte of the answer, on a
// connection kept from an earlier request: the caller sees the transport's error, and the request
// crossed the wire once. libcurl on its own sends a request again on a fresh connection when a kept
// one dies without an answer; a request that changes the service's state must never be.
TEST_F(ApiIntegrationTest, ARequestThatChangesStateIsSentOnceWhenItsAnswerIsLost) {
  service.seedProject({"u1", "p1", "Album"});
  service.seedAsset({"u1", "", "s1", "scrap.txt", "scrap"});
  service.seedAsset({"u1", "p1", "a1", "kick.wav", "boom"});
  struct Case {
    std::string name;
    devservice::Route route;
    std::function<void()> call;
    // Whether the service holds the request's effect exactly once.
    std::function<bool()> tookItOnce;
  };
  const auto assetsNamed = [&](const std::vector<Assets::Models::Asset>& assets, const std::string& filepath) {
    return std::count_if(assets.begin(), assets.end(), [&](const auto& asset) { return asset.filepath == filepath; });
  };
  const auto version = [&](const std::string& assetId) { return service.findAsset(assetId)->at("currentVersion"); };
  const std::vector<Case> cases = {
      {"a new scrap", {"POST", "/v0.1/assets"},
       [&] { Assets::create(*api, {fileWith("new.txt", "new"), "new.txt"}); },
       [&] { return assetsNamed(Assets::list(*api).assets, "new.txt") == 1; }},
      {"a new project asset", {"POST", "/v0.1/projects/p1/assets"},
       [&] { ProjectAssets::create(*api, "p1", {fileWith("snare.wav", "tss"), "snare.wav"}); },
       [&] { return assetsNamed(ProjectAssets::list(*api, "p1").assets, "snare.wav") == 1; }},
      {"a scrap's new version", {"POST", "/v0.1/assets/s1/versions"},
       [&] { Assets::createVersion(*api, "s1", {fileWith("scrap.txt", "scrap 2")}); },
       [&] { return version("s1") == 2; }},
      {"a project asset's new version", {"POST", "/v0.1/projects/p1/assets/a1/versions"},
       [&] { ProjectAssets::createVersion(*api, "a1", "p1", {fileWith("kick.wav", "BOOM")}); },
       [&] { return version("a1") == 2; }},
      {"a rename", {"PUT", "/v0.1/assets/s1"},
       [&] { Assets::update(*api, "s1", UpdateAssetRequest{"renamed.txt"}); },
       [&] { return assetsNamed(Assets::list(*api).assets, "renamed.txt") == 1; }},
      {"a new project", {"POST", "/v0.1/projects"},
       [&] { Projects::create(*api, {"Second"}); },
       [&] {
         const auto projects = Projects::list(*api).projects;
         return std::count_if(projects.begin(), projects.end(), [](const auto& p) { return p.name == "Second"; }) == 1;
       }},
  };
  for (const auto& c : cases) {
    // Kept by the client for the next request.
    Users::me(*api);
    service.clearRequests();
    service.dropAnswers(c.route);
    EXPECT_THROW(c.call(), platform::http::TransportError) << c.name;
    const auto sent = service.requests();
    EXPECT_EQ(sent.size(), 1u) << c.name << ": sent again";
    service.clearFaults();
    EXPECT_TRUE(c.tookItOnce()) << c.name;
  }
}

TEST_F(ApiIntegrationTest, TheProjectListCarriesPermissionsAndTheClosedFlag) {
  const auto open = service.seedProject({"u1", "p-open", "Open", std::nullopt});
  service.seedProject({"u1", "p-closed", "Closed", std::vector<std::optional<std::string>>{"assets.view", std::nullopt}, true});
  service.seedProject({"u2", "p-other", "Not mine"});

  const auto projects = Projects::list(*api).projects;
  ASSERT_EQ(projects.size(), 2u);
  std::map<std::string, Projects::Models::Project> byId;
  for (const auto& project : projects) byId[project.projectId] = project;
  EXPECT_FALSE(byId.at("p-open").isClosed);
  EXPECT_EQ(byId.at("p-open").joinedUserPermissions(), Projects::Models::Project{}.joinedUserPermissions());
  EXPECT_TRUE(byId.at("p-closed").isClosed);
  EXPECT_EQ(byId.at("p-closed").joinedUserPermissions(), "assets.view");

  service.setUserPermissions("p-open", std::vector<std::optional<std::string>>{});
  for (const auto& project : Projects::list(*api).projects) {
    if (project.projectId == "p-open") {
      EXPECT_EQ(project.joinedUserPermissions(), "");
    }
  }
}

TEST_F(ApiIntegrationTest, TheProfileAndTheCounters) {
  service.seedAsset({"u1", "", "", "a.txt", std::string(2500, 'x')});

  const auto me = Users::me(*api);
  EXPECT_EQ(me.userId, "u1");
  EXPECT_EQ(me.email, "ada@example.com");
  EXPECT_EQ(me.assetStorageLimit(), 50);
  EXPECT_EQ(lastRequest().target, "/v0.1/users/me");

  const auto counters = Users::counters(*api);
  EXPECT_GE(counters.totalStorageInKb, 2);
  EXPECT_EQ(lastRequest().target, "/v0.1/users/me:counters");

  access.signOut();
  const auto other = Users::me(*api, "t2");
  EXPECT_EQ(other.userId, "u2");
  EXPECT_FALSE(other.email.has_value());
  EXPECT_FALSE(other.assetStorageLimit().has_value());
  EXPECT_EQ(lastRequest().header("Authorization"), "Bearer t2");
}

TEST_F(ApiIntegrationTest, TheSupportedVersionsNeedNoSignInAndNoApiHeaders) {
  access.signOut();
  service.setSupportedVersions("1.0.0", std::nullopt);
  const auto support = NativeSupport::macos(*api);
  EXPECT_EQ(support.version.oldestSupported, "1.0.0");
  EXPECT_FALSE(support.version.latestReleased.has_value());
  const auto request = lastRequest();
  EXPECT_EQ(request.target, "/native-support/macos");
  for (const char* header : {"Authorization", "Accept", "Content-Type"})
    EXPECT_FALSE(request.header(header).has_value()) << header;
}

TEST_F(ApiIntegrationTest, ARefusedTokenIsRenewedOnceAndTheUploadSentAgainWhole) {
  access.signIn("revoked-token");
  access.renewTo("t1");
  const std::string content(3 * 1024 * 1024 + 7, 'r');
  const auto created = Assets::create(*api, {fileWith("again.bin", content), "again.bin"});
  EXPECT_EQ(service.assetContent(created.assetId), content);
  EXPECT_THAT(access.rejectedTokens(), ElementsAre("revoked-token"));

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer revoked-token");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer t1");
  for (const auto& request : requests) {
    EXPECT_EQ(request.target, "/v0.1/assets");
    ASSERT_EQ(request.parts.size(), 2u);
    EXPECT_EQ(request.parts[0].size, content.size());
  }
}

TEST_F(ApiIntegrationTest, ARenewedTokenThatIsRefusedTooIsRejectedAccess) {
  access.signIn("not-a-token");
  access.renewTo("still-not-a-token");
  EXPECT_THROW(Assets::list(*api), AccessRejectedError);
  EXPECT_EQ(service.requests().size(), 2u);
}

TEST_F(ApiIntegrationTest, AnUploadOverTheStorageLimitIsRefusedWith413) {
  service.setStorageLimit("u1", 10);
  expectRequestFailed(413, [&] { Assets::create(*api, {fileWith("big.bin", std::string(20, 'b')), std::nullopt}); });
  EXPECT_THAT(Assets::list(*api).assets, IsEmpty());
}

TEST_F(ApiIntegrationTest, AMalformedListFailsToDecode) {
  const std::pair<const char*, const char*> answers[] = {
      {"an asset without its keys", R"({"assets": [{"assetId": "x"}]})"},
      {"no assets key", R"({"items": []})"},
      {"a date without milliseconds",
       R"({"assets": [{"assetId": "x", "originalHash": "h", "files": [], "uploadDate": "2023-05-01T12:34:56Z",
           "currentVersion": 1, "filepath": "a", "tags": []}]})"},
      {"not JSON", "<html>"},
  };
  for (const auto& [name, body] : answers) {
    SCOPED_TRACE(name);
    service.answerWith({"GET", "/v0.1/assets"}, {200, body});
    EXPECT_THROW(Assets::list(*api), nlohmann::json::exception);
  }
}

TEST_F(ApiIntegrationTest, AnAnswerOverTheBoundIsAFailedRequestThatSaysSo) {
  for (int i = 0; i < 20; ++i) service.seedProject({"u1", "p" + std::to_string(i), "Project " + std::to_string(i)});
  service.answerWith({"GET", "/native-support/macos"},
                     {200, R"({"version": {"oldestSupported": "1.0.0", "padding": ")" + std::string(2000, 'x') + "\"}}"});
  const RequestCore bounded(config, access, http, 1024);

  const std::pair<const char*, std::function<void()>> calls[] = {
      {"the project list", [&] { Projects::list(bounded); }},
      {"the supported versions", [&] { NativeSupport::macos(bounded); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const ApiError& error) {
      EXPECT_EQ(error.errorCase(), ApiError::Case::requestFailed);
      EXPECT_EQ(error.statusCode(), 200);
      EXPECT_EQ(error.errorDescription(),
                "The request failed: its answer (status code 200) is larger than the 1024 bytes the app takes");
    }
  }
  EXPECT_EQ(Projects::list(*api).projects.size(), 20u);
}

TEST_F(ApiIntegrationTest, AServerIdWithSlashOrDotsStaysOnePathSegment) {
  struct Case {
    const char* id;
    const char* segment;
  };
  const Case cases[] = {{"a/b", "a%2Fb"}, {"..", "%2E%2E"}, {"../../users/me", "..%2F..%2Fusers%2Fme"}};
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.id);
    service.seedAsset({"u1", "", testCase.id, "old.txt", "x"});
    const auto renamed = Assets::update(*api, testCase.id, UpdateAssetRequest{"new.txt"});
    EXPECT_EQ(renamed.assetId, testCase.id);
    EXPECT_EQ(lastRequest().target, std::string("/v0.1/assets/") + testCase.segment);
    EXPECT_EQ(service.findAsset(testCase.id)->at("filepath"), "new.txt");
  }
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

class DownloadIntegrationTest : public ApiIntegrationTest {
 protected:
  std::string seededFileUrl(const std::string& content) {
    const auto asset = service.seedAsset({"u1", "", "", "song.mp3", content});
    return asset.at("files").at(0).at("url");
  }
};

TEST_F(DownloadIntegrationTest, PutsTheFileInPlaceWithoutApiHeaders) {
  const std::string content(2 * 1024 * 1024, 's');
  const auto destination = folder.path() / "Tessary" / "Album" / "song.mp3";

  const std::string number = Download::downloadFile(http, seededFileUrl(content), destination);

  EXPECT_EQ(test::readFile(destination), content);
  EXPECT_EQ(number, std::to_string(systemFileId(destination)));
  EXPECT_THAT(namesIn(destination.parent_path()), ElementsAre("song.mp3"));
  const auto request = lastRequest();
  EXPECT_EQ(request.method, "GET");
  for (const char* header : {"Authorization", "Accept", "Content-Type"})
    EXPECT_FALSE(request.header(header).has_value()) << header;
}

TEST_F(DownloadIntegrationTest, ADownloadCutMidBodyLeavesTheDestinationAndNoTemporary) {
  const auto url = seededFileUrl(std::string(100000, 'n'));
  const auto destination = test::writeFile(folder.path() / "Album/song.mp3", "old content");
  service.cutAnswers({"GET", "/files/*"}, 5000);

  EXPECT_THROW(Download::downloadFile(http, url, destination), platform::http::TransportError);

  EXPECT_EQ(test::readFile(destination), "old content");
  EXPECT_THAT(namesIn(destination.parent_path()), ElementsAre("song.mp3"));
}

TEST_F(DownloadIntegrationTest, AFailureStatusLeavesTheDestinationAndNoTemporary) {
  const auto url = seededFileUrl("new");
  const auto destination = test::writeFile(folder.path() / "Album/song.mp3", "old content");
  service.answerWith({"GET", "/files/*"}, {403, "forbidden", "text/plain"});

  expectRequestFailed(403, [&] { Download::downloadFile(http, url, destination); });

  EXPECT_EQ(test::readFile(destination), "old content");
  EXPECT_THAT(namesIn(destination.parent_path()), ElementsAre("song.mp3"));
}

TEST_F(DownloadIntegrationTest, AMissingFileIsAFailedRequest) {
  expectRequestFailed(404, [&] {
    Download::downloadFile(http, service.baseUrl() + "/files/no-such-key", folder.path() / "song.mp3");
  });
  EXPECT_THAT(namesIn(folder.path()), IsEmpty());
}

}  // namespace
}  // namespace tessary::Api
