// The request core against a fake transport: headers, authorisation, status test and log lines.
#include "api/request_core.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/api_error.h"
#include "api/asset_requests.h"
#include "api/base_url.h"
#include "api/check_status.h"
#include "api/project_requests.h"
#include "foundation/user_error.h"
#include "platform/http/transport_error.h"
#include "tests/api/fake_access_provider.h"
#include "tests/api/fake_http_client.h"
#include "tests/api/test_config.h"
#include "tests/support/log_capture.h"

namespace tessary::Api {
namespace {

using platform::http::HttpHeader;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kBase = "http://127.0.0.1:9/v0.1";
constexpr const char* kJsonType = "application/json";

class RequestCoreTest : public ::testing::Test {
 protected:
  EnvironmentBasedConfig config = test::configWithApiAt("http://127.0.0.1:9");
  test::FakeAccessProvider access{"user-token"};
  test::FakeHttpClient http;
  RequestCore core{config, access, http};
  test::ScopedLogCapture capture;

  Assets::Models::CreateVersionRequest versionRequest() const {
    return {{"bytes", "a.txt", "text/plain"}};
  }
};

TEST_F(RequestCoreTest, EachSenderSetsTheHeadersOfItsKind) {
  struct Case {
    const char* name;
    std::function<void(RequestCore&)> call;
    const char* method;
    std::vector<HttpHeader> headers;
    const char* body;
  };
  const std::string multipartType = "multipart/form-data; boundary=Boundary-x5sAgzNhCjJBuc2";
  const Case cases[] = {
      {"GET", [](RequestCore& c) { c.send(std::string(kBase) + "/assets", HttpMethod::get); }, "GET",
       {{"Content-Type", kJsonType}, {"Accept", kJsonType}, {"Authorization", "Bearer user-token"}}, ""},
      {"DELETE", [](RequestCore& c) { c.send(std::string(kBase) + "/assets/a1", HttpMethod::delete_); },
       "DELETE", {{"Content-Type", kJsonType}, {"Accept", kJsonType}, {"Authorization", "Bearer user-token"}}, ""},
      {"JSON PUT",
       [](RequestCore& c) {
         c.sendJson(std::string(kBase) + "/projects/p1", HttpMethod::put, Projects::Models::UpdateProjectRequest{});
       },
       "PUT", {{"Content-Type", kJsonType}, {"Accept", kJsonType}, {"Authorization", "Bearer user-token"}}, "{}"},
      {"multipart POST",
       [this](RequestCore& c) { c.sendMultipart(std::string(kBase) + "/assets/a1/versions", HttpMethod::post, versionRequest()); },
       "POST",
       {{"Content-Type", multipartType}, {"Accept", kJsonType}, {"Authorization", "Bearer user-token"}}, nullptr},
      {"GET with its own token",
       [](RequestCore& c) { c.send(std::string(kBase) + "/users/me", HttpMethod::get, "fresh-token"); }, "GET",
       {{"Content-Type", kJsonType}, {"Accept", kJsonType}, {"Authorization", "Bearer fresh-token"}}, ""},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    test::FakeHttpClient client;
    RequestCore fresh(config, access, client);
    testCase.call(fresh);
    const auto sent = client.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].request.method, testCase.method);
    EXPECT_EQ(sent[0].request.headers, testCase.headers);
    EXPECT_EQ(sent[0].request.stallTimeout, requestTimeout);
    if (testCase.body != nullptr) {
      EXPECT_EQ(sent[0].body, testCase.body);
    }
  }
}

TEST_F(RequestCoreTest, TheSignedInUsersTokenIsAskedForWithThreeHundredSecondsLeft) {
  core.send(std::string(kBase) + "/assets", HttpMethod::get);
  EXPECT_THAT(access.askedValidities(), ElementsAre(std::chrono::seconds(300)));
}

TEST_F(RequestCoreTest, AGivenTokenNeedsNobodySignedInAndIsUsedInsteadOfTheUsers) {
  for (const bool signedIn : {false, true}) {
    SCOPED_TRACE(signedIn);
    test::FakeAccessProvider provider(signedIn ? std::optional<std::string>("user-token") : std::nullopt);
    test::FakeHttpClient client;
    RequestCore fresh(config, provider, client);
    fresh.send(std::string(kBase) + "/users/me", HttpMethod::get, "given-token");
    ASSERT_EQ(client.sent().size(), 1u);
    EXPECT_EQ(client.sent()[0].request.headers.back(), (HttpHeader{"Authorization", "Bearer given-token"}));
    EXPECT_THAT(provider.askedValidities(), IsEmpty());
  }
}

TEST_F(RequestCoreTest, NobodySignedInFailsAfterTheInfoLineAndSendsNothing) {
  access.signOut();
  const std::function<void()> senders[] = {
      [&] { core.send(std::string(kBase) + "/assets", HttpMethod::get); },
      [&] { core.sendJson(std::string(kBase) + "/projects", HttpMethod::post, Projects::Models::CreateProjectRequest{"x"}); },
      [&] { core.sendMultipart(std::string(kBase) + "/assets", HttpMethod::post, versionRequest()); },
  };
  for (const auto& sendRequest : senders) {
    try {
      sendRequest();
      ADD_FAILURE() << "no error";
    } catch (const UserError& error) {
      EXPECT_EQ(error, UserError::noActiveUser());
      EXPECT_STREQ(error.what(), "No user is currently logged in");
    }
  }
  EXPECT_THAT(http.sent(), IsEmpty());
  EXPECT_THAT(capture.log().texts("api"),
              ElementsAre("Making api call (get): http://127.0.0.1:9/v0.1/assets",
                          "Making api call (post): http://127.0.0.1:9/v0.1/projects",
                          "Making api call (post): http://127.0.0.1:9/v0.1/assets"));
}

TEST_F(RequestCoreTest, AFailedRenewalFailsWithItsOwnErrorAndSendsNothing) {
  access.failRenewalWith(std::make_exception_ptr(std::runtime_error("cannot renew")));
  EXPECT_THROW(
      {
        try {
          core.send(std::string(kBase) + "/assets", HttpMethod::get);
        } catch (const std::runtime_error& error) {
          EXPECT_STREQ(error.what(), "cannot renew");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_THAT(http.sent(), IsEmpty());
}

TEST_F(RequestCoreTest, AnAddressThatIsNoUrlFailsAfterTheInfoLineWithoutAskingForAToken) {
  for (const char* address : {"not a url", "", "http://", "127.0.0.1/assets"}) {
    SCOPED_TRACE(address);
    try {
      core.send(address, HttpMethod::put);
      ADD_FAILURE() << "no error";
    } catch (const ApiError& error) {
      EXPECT_EQ(error.errorCase(), ApiError::Case::invalidUrl);
      EXPECT_STREQ(error.what(), "Request for invalid URL");
    }
    EXPECT_TRUE(capture.log().contains(std::string("Making api call (put): ") + address));
  }
  EXPECT_THAT(http.sent(), IsEmpty());
  EXPECT_THAT(access.askedValidities(), IsEmpty());
}

TEST_F(RequestCoreTest, StatusesUpTo299PassAndHigherOnesFail) {
  struct Case {
    long status;
    const char* body;
    bool passes;
  };
  const Case cases[] = {
      {200, R"({"ok":true})", true}, {204, "", true},  {299, "x", true},
      {300, "moved", false},         {404, "", false}, {413, R"({"error":"over limit"})", false},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.status);
    capture.log().clear();
    http.answer(testCase.status, testCase.body);
    if (testCase.passes) {
      EXPECT_EQ(core.send(std::string(kBase) + "/assets", HttpMethod::get), testCase.body);
      EXPECT_FALSE(capture.log().contains("API returned with a failure status code"));
      continue;
    }
    try {
      core.send(std::string(kBase) + "/assets", HttpMethod::get);
      ADD_FAILURE() << "no error";
    } catch (const ApiError& error) {
      EXPECT_EQ(error.errorCase(), ApiError::Case::requestFailed);
      EXPECT_EQ(error.statusCode(), testCase.status);
    }
    EXPECT_TRUE(capture.log().contains(std::string("[!] API returned with a failure status code: (code) ") +
                                       std::to_string(testCase.status) + " (body) " + testCase.body + " "));
  }
}

TEST_F(RequestCoreTest, ATransportFailureReachesTheCallerUnlogged) {
  http.failTransfer();
  EXPECT_THROW(core.send(std::string(kBase) + "/assets", HttpMethod::get), platform::http::TransportError);
  EXPECT_THAT(capture.log().texts("api"), ElementsAre("Making api call (get): http://127.0.0.1:9/v0.1/assets"));
}

TEST_F(RequestCoreTest, ABodyThatCannotBeEncodedSendsNothing) {
  // JSON text must be UTF-8; a name with a stray byte cannot be written.
  EXPECT_THROW(core.sendJson(std::string(kBase) + "/projects", HttpMethod::post,
                             Projects::Models::CreateProjectRequest{"bad \xff name"}),
               nlohmann::json::exception);
  EXPECT_THAT(http.sent(), IsEmpty());
}

TEST(ApiErrorTest, TextsOfTheCases) {
  EXPECT_STREQ(ApiError::requestFailed(500).what(), "The request failed with status code 500");
  EXPECT_EQ(ApiError::requestFailed(500).errorDescription(), "The request failed with status code 500");
  EXPECT_STREQ(ApiError::invalidUrl().what(), "Request for invalid URL");
  EXPECT_STREQ(ApiError::fileIsTooLarge().what(), "Attached file is too large to upload");
  EXPECT_EQ(ApiError::invalidUrl().statusCode(), 0);
}

TEST(BaseUrlTest, TheVersionIsJoinedAsText) {
  EXPECT_EQ(makeBaseUrl(test::configWithApiAt("https://api.example.com")), "https://api.example.com/v0.1");
  EXPECT_EQ(makeBaseUrl(test::configWithApiAt("https://api.example.com/")), "https://api.example.com//v0.1");
  EXPECT_EQ(makeUnversionedBaseUrl(test::configWithApiAt("https://api.example.com")), "https://api.example.com");
}

TEST(BaseUrlTest, TheCompiledInBaseEndsInTheVersion) {
  EXPECT_TRUE(baseUrl().ends_with("/v0.1")) << baseUrl();
  EXPECT_EQ(baseUrl(), unversionedBaseUrl() + "/v0.1");
  EXPECT_EQ(unversionedBaseUrl(), EnvironmentBasedConfig::current().apiBaseUrl);
}

}  // namespace
}  // namespace tessary::Api
