// What each endpoint puts on the wire and how it reads the answer, against a fake transport.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/api_error.h"
#include "api/assets.h"
#include "api/native_support.h"
#include "api/project_assets.h"
#include "api/projects.h"
#include "api/users.h"
#include "foundation/user_error.h"
#include "tests/api/fake_access_provider.h"
#include "tests/api/fake_http_client.h"
#include "tests/api/test_config.h"
#include "tests/support/log_capture.h"

namespace tessary::Api {
namespace {

using Assets::Models::CreateAssetRequest;
using Assets::Models::CreateVersionRequest;
using Assets::Models::UpdateAssetRequest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Answer body that decodes as an asset; the create and update cases check its "a1" id and its
// current version of 2, and the other asset cases only need it to decode.
constexpr const char* kAsset = R"({"assetId": "a1", "originalHash": "h", "files": [], "uploadDate":
  "2023-05-01T12:34:56.789Z", "currentVersion": 2, "filepath": "kick.wav", "tags": []})";
// Answer body that decodes as a project; Projects::list wraps it in a one-element array, so that
// case expects a size of 1.
constexpr const char* kProject = R"({"projectId": "p1", "name": "Album", "lastUpdateDate":
  "2023-05-01T12:34:56.789Z", "tags": [], "genres": [], "isClosed": false})";

// Signed in as "token" against a base address that only the fake client ever sees; api is declared
// last, so the config, provider and client it is built from are constructed before it.
class EndpointsTest : public ::testing::Test {
 protected:
  EnvironmentBasedConfig config = test::configWithApiAt("http://127.0.0.1:9");
  test::FakeAccessProvider access{"token"};
  test::FakeHttpClient http;
  RequestCore api{config, access, http};

  // Records a failure unless exactly one request went out, and returns an empty Sent when none
  // did, so callers can read its fields without indexing an empty vector.
  test::FakeHttpClient::Sent onlySent() {
    const auto sent = http.sent();
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? test::FakeHttpClient::Sent{} : sent[0];
  }
};

// Value of the first header named exactly "Content-Type", matched case-sensitively, or an empty
// string when the request has none.
std::string contentType(const platform::http::HttpRequest& request) {
  for (const auto& header : request.headers)
    if (header.name == "Content-Type") return header.value;
  return "";
}

// One row per endpoint, answered with status 200 and the row's body. The call must return without
// throwing, so bodies such as "not json at all" for Assets::delete_ show that this endpoint leaves
// its answer unread. The row also gives the one request expected: its method, its path under
// "/v0.1", and its body.
TEST_F(EndpointsTest, EachEndpointSendsItsMethodPathAndBody) {
  const CreateAssetRequest create{{"bytes", "kick.wav", "audio/x-wav"}, "Drums/kick.wav"};
  const CreateVersionRequest version{{"bytes", "kick.wav", "audio/x-wav"}};
  struct Case {
    const char* name;
    std::function<void(const RequestCore&)> call;
    std::string answer;
    const char* method;
    const char* path;
    const char* body;  // "multipart": a multipart body; else the exact body
  };
  const Case cases[] = {
      {"Assets::list", [](auto& a) { EXPECT_TRUE(Assets::list(a).assets.empty()); }, R"({"assets": []})", "GET",
       "/assets", ""},
      {"Assets::create", [&](auto& a) { EXPECT_EQ(Assets::create(a, create).assetId, "a1"); }, kAsset, "POST",
       "/assets", "multipart"},
      {"Assets::update", [](auto& a) { EXPECT_EQ(Assets::update(a, "a1", UpdateAssetRequest{"b.wav"}).currentVersion, 2); },
       kAsset, "PUT", "/assets/a1", R"({"filepath":"b.wav"})"},
      {"Assets::createVersion", [&](auto& a) { Assets::createVersion(a, "a1", version); }, kAsset, "POST",
       "/assets/a1/versions", "multipart"},
      {"Assets::delete_", [](auto& a) { Assets::delete_(a, "a1"); }, "not json at all", "DELETE", "/assets/a1", ""},
      {"ProjectAssets::list", [](auto& a) { ProjectAssets::list(a, "p1"); }, R"({"assets": [null]})", "GET",
       "/projects/p1/assets", ""},
      {"ProjectAssets::create", [&](auto& a) { ProjectAssets::create(a, "p1", create); }, kAsset, "POST",
       "/projects/p1/assets", "multipart"},
      {"ProjectAssets::update", [](auto& a) { ProjectAssets::update(a, "a1", "p1", UpdateAssetRequest{}); }, kAsset,
       "PUT", "/projects/p1/assets/a1", "{}"},
      {"ProjectAssets::createVersion", [&](auto& a) { ProjectAssets::createVersion(a, "a1", "p1", version); }, kAsset,
       "POST", "/projects/p1/assets/a1/versions", "multipart"},
      {"ProjectAssets::delete_", [](auto& a) { ProjectAssets::delete_(a, "a1", "p1"); }, "", "DELETE",
       "/projects/p1/assets/a1", ""},
      {"Projects::list", [](auto& a) { EXPECT_EQ(Projects::list(a).projects.size(), 1u); },
       std::string(R"({"projects": [)") + kProject + "]}", "GET", "/projects", ""},
      {"Projects::create", [](auto& a) { Projects::create(a, {"Album"}); }, kProject, "POST", "/projects",
       R"({"name":"Album"})"},
      {"Projects::update", [](auto& a) { Projects::update(a, "p1", {}); }, kProject, "PUT", "/projects/p1", "{}"},
      {"Projects::delete_", [](auto& a) { Projects::delete_(a, "p1"); }, "{}", "DELETE", "/projects/p1", ""},
      {"Users::me", [](auto& a) { EXPECT_EQ(Users::me(a).userId, "u1"); },
       R"({"userId": "u1", "displayName": "Ada", "enabledFeatures": []})", "GET", "/users/me", ""},
      {"Users::counters", [](auto& a) { EXPECT_EQ(Users::counters(a).totalStorageInKb, 1234); },
       R"({"totalStorageInKb": 1234})", "GET", "/users/me:counters", ""},
  };
  // A fresh client and core per row keep one row's queued answer and recorded request out of the
  // next; SCOPED_TRACE names the endpoint in any failure.
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    test::FakeHttpClient client;
    RequestCore core(config, access, client);
    client.answer(200, testCase.answer);
    testCase.call(core);
    const auto sent = client.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].request.method, testCase.method);
    EXPECT_EQ(sent[0].request.url, std::string("http://127.0.0.1:9/v0.1") + testCase.path);
    // A multipart body is checked only for its framing. It starts with the default boundary
    // because no file here holds that boundary line. Every other body must match exactly and be
    // labelled JSON, including the empty body of a GET or DELETE; UpdateAssetRequest{} gives "{}",
    // so unset fields are left out.
    if (std::string(testCase.body) == "multipart") {
      EXPECT_TRUE(contentType(sent[0].request).starts_with("multipart/form-data; boundary="));
      EXPECT_TRUE(sent[0].body.starts_with("--Boundary-x5sAgzNhCjJBuc2\r\n"));
    } else {
      EXPECT_EQ(sent[0].body, testCase.body);
      EXPECT_EQ(contentType(sent[0].request), "application/json");
    }
  }
}

// Unlike create, which also sends a "filepath" field, a new version carries the file part alone.
TEST_F(EndpointsTest, ACreateVersionBodyHoldsOnlyTheFilePart) {
  http.answer(200, kAsset);
  Assets::createVersion(api, "a1", CreateVersionRequest{{"bytes", "kick.wav", "audio/x-wav"}});
  const auto body = onlySent().body;
  EXPECT_NE(body.find("name=\"file\""), std::string::npos);
  EXPECT_EQ(body.find("name=\"filepath\""), std::string::npos);
}

// Each id is percent-encoded so it stays a single path segment. "/", "?", "#" and space are
// escaped, and an id made only of dots becomes %2E per dot. Dots inside "x..y" stay as they are.
// The same id fills both the project slot and the asset slot, so both are checked.
TEST_F(EndpointsTest, IdsStayOneSegmentOfThePath) {
  struct Case {
    const char* id;
    const char* segment;
  };
  const Case cases[] = {
      {"a/b", "a%2Fb"}, {"..", "%2E%2E"}, {".", "%2E"}, {"a?b#c", "a%3Fb%23c"}, {"a b", "a%20b"}, {"x..y", "x..y"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.id);
    test::FakeHttpClient client;
    RequestCore core(config, access, client);
    client.answer(200, kAsset);
    ProjectAssets::update(core, testCase.id, testCase.id, UpdateAssetRequest{});
    const auto sent = client.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].request.url, std::string("http://127.0.0.1:9/v0.1/projects/") + testCase.segment + "/assets/" +
                                       testCase.segment);
  }
}

// Each call must throw ApiError with invalidUrl, and the final check shows that none of the three
// reached the client.
TEST_F(EndpointsTest, AnEmptyIdSendsNothing) {
  const std::function<void()> calls[] = {
      [&] { Assets::delete_(api, ""); },
      [&] { Projects::update(api, "", {}); },
      [&] { ProjectAssets::list(api, ""); },
  };
  for (const auto& call : calls) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const ApiError& error) {
      EXPECT_EQ(error.errorCase(), ApiError::Case::invalidUrl);
    }
  }
  EXPECT_THAT(http.sent(), IsEmpty());
}

// Answers are consumed in queue order: 204 with an empty body, then 200 with broken JSON, then
// 404. The first two deletes succeed without reading their bodies, and only the third throws,
// carrying the 404.
TEST_F(EndpointsTest, ADeleteFailsOnAFailureStatusAndIgnoresAnySuccessBody) {
  http.answer(204, "");
  http.answer(200, "[1, 2");
  http.answer(404, "gone");
  Assets::delete_(api, "a1");
  Assets::delete_(api, "a1");
  try {
    Assets::delete_(api, "a1");
    ADD_FAILURE() << "no error";
  } catch (const ApiError& error) {
    EXPECT_EQ(error.statusCode(), 404);
  }
}

// 201 counts as success, so the body is decoded. The missing fields make nlohmann's exception
// escape instead of an ApiError, and by then the one request has already been sent.
TEST_F(EndpointsTest, AnAnswerThatDoesNotDecodeFailsAfterTheRequestWasCarriedOut) {
  http.answer(201, R"({"assetId": "a1"})");
  EXPECT_THROW(Assets::update(api, "a1", UpdateAssetRequest{"b"}), nlohmann::json::exception);
  EXPECT_EQ(http.sent().size(), 1u);
}

// With nobody signed in, an explicit token is still sent as the last header. Without one, both
// profile calls throw UserError before sending, which keeps the count at one.
TEST_F(EndpointsTest, TheProfileTakesAnExplicitTokenWithNobodySignedIn) {
  access.signOut();
  http.answer(200, R"({"userId": "u1", "displayName": "Ada", "enabledFeatures": []})");
  Users::me(api, "fresh");
  EXPECT_EQ(onlySent().request.headers.back().value, "Bearer fresh");
  EXPECT_THROW(Users::me(api), UserError);
  EXPECT_THROW(Users::counters(api), UserError);
  EXPECT_EQ(http.sent().size(), 1u);
}

// This endpoint sits outside "/v0.1", carries no headers at all, logs one line under "api", and
// never asks the provider for a token.
TEST_F(EndpointsTest, TheSupportedVersionsNeedNobodyAndSendNoApiHeaders) {
  test::ScopedLogCapture capture;
  access.signOut();
  http.answer(200, R"({"version": {"oldestSupported": "1.0.0", "latestReleased": "1.2.0"}})");
  const auto support = NativeSupport::macos(api);
  EXPECT_EQ(support.version.oldestSupported, "1.0.0");
  const auto sent = onlySent();
  EXPECT_EQ(sent.request.method, "GET");
  EXPECT_EQ(sent.request.url, "http://127.0.0.1:9/native-support/macos");
  EXPECT_THAT(sent.request.headers, IsEmpty());
  EXPECT_THAT(capture.log().texts("api"), ElementsAre("Making api call (get): http://127.0.0.1:9/native-support/macos"));
  EXPECT_THAT(access.askedValidities(), IsEmpty());
}

// A 503 becomes an ApiError with that status. A 200 whose version object lacks its fields throws
// from JSON decoding instead.
TEST_F(EndpointsTest, TheSupportedVersionsFailOnAFailureStatusOrABadBody) {
  http.answer(503, "down");
  http.answer(200, R"({"version": {}})");
  try {
    NativeSupport::macos(api);
    ADD_FAILURE() << "no error";
  } catch (const ApiError& error) {
    EXPECT_EQ(error.statusCode(), 503);
  }
  EXPECT_THROW(NativeSupport::macos(api), nlohmann::json::exception);
}

// A base that is no URL fails with invalidUrl before anything reaches the client.
TEST_F(EndpointsTest, TheSupportedVersionsFailOnABaseThatIsNoUrl) {
  const auto broken = test::configWithApiAt("not a url");
  RequestCore core(broken, access, http);
  try {
    NativeSupport::macos(core);
    ADD_FAILURE() << "no error";
  } catch (const ApiError& error) {
    EXPECT_EQ(error.errorCase(), ApiError::Case::invalidUrl);
  }
  EXPECT_THAT(http.sent(), IsEmpty());
}

}  // namespace
}  // namespace tessary::Api
