// The request core when the service refuses the signed-in user's token: one renewal, the request
// sent once more with its whole body, and AccessRejectedError when that does not mend it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "api/access_rejected_error.h"
#include "api/api_error.h"
#include "api/asset_requests.h"
#include "api/project_requests.h"
#include "api/request_core.h"
#include "foundation/user_error.h"
#include "tests/api/fake_access_provider.h"
#include "tests/api/fake_http_client.h"
#include "tests/api/test_config.h"
#include "tests/support/log_capture.h"
#include "tests/support/temporary_folder.h"

namespace tessary::Api {
namespace {

using platform::http::HttpHeader;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kBase = "http://127.0.0.1:9/v0.1";
constexpr const char* kRefused = R"({"error":"a valid bearer token is required"})";

class RejectedTokenTest : public ::testing::Test {
 protected:
  static HttpHeader bearer(const std::string& token) { return {"Authorization", "Bearer " + token}; }

  // Each sender that the signed-in user authorises, one of them an upload read from a file.
  std::vector<std::pair<const char*, std::function<std::string(RequestCore&)>>> senders() const {
    return {
        {"GET", [](RequestCore& c) { return c.send(std::string(kBase) + "/assets", HttpMethod::get); }},
        {"JSON PUT",
         [](RequestCore& c) {
           return c.sendJson(std::string(kBase) + "/projects/p1", HttpMethod::put,
                             Projects::Models::UpdateProjectRequest{"Renamed"});
         }},
        {"multipart POST from a file",
         [file = uploadFile](RequestCore& c) {
           const Assets::Models::CreateVersionRequest upload{Assets::Models::MultipartFile::fromFile(file)};
           return c.sendMultipart(std::string(kBase) + "/assets/a1/versions", HttpMethod::post, upload);
         }},
    };
  }

  EnvironmentBasedConfig config = test::configWithApiAt("http://127.0.0.1:9");
  test::ScopedLogCapture capture;
  test::TemporaryFolder temporary;
  // Larger than one read of the transfer, so a second send that did not start over would differ.
  std::filesystem::path uploadFile =
      test::writeFile(temporary.path() / "upload.bin", std::string(300 * 1024, 'u') + "end of file");
};

TEST_F(RejectedTokenTest, ARefusedTokenIsRenewedAndTheWholeRequestSentOnceMore) {
  for (const auto& [name, sendRequest] : senders()) {
    SCOPED_TRACE(name);
    test::FakeHttpClient client;
    test::FakeAccessProvider provider("user-token");
    provider.renewTo("renewed-token");
    client.answer(401, kRefused);
    client.answer(200, R"({"done":true})");
    RequestCore core(config, provider, client);

    EXPECT_EQ(sendRequest(core), R"({"done":true})");

    const auto sent = client.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].request.headers.back(), bearer("user-token"));
    EXPECT_EQ(sent[1].request.headers.back(), bearer("renewed-token"));
    EXPECT_EQ(sent[1].request.method, sent[0].request.method);
    EXPECT_EQ(sent[1].request.url, sent[0].request.url);
    EXPECT_EQ(sent[1].body, sent[0].body);
    if (std::string_view(name) != "GET") {
      EXPECT_FALSE(sent[1].body.empty());
    }
    EXPECT_THAT(provider.rejectedTokens(), ElementsAre("user-token"));
  }
}

TEST_F(RejectedTokenTest, WhatARenewalCannotMendFailsWithAccessRejected) {
  struct Case {
    const char* name;
    std::function<void(test::FakeHttpClient&, test::FakeAccessProvider&)> arrange;
    std::size_t requestsSent;
    // Whether the renewal's own error is kept; else the renewed token was refused.
    bool renewalFailed;
  };
  const Case cases[] = {
      {"the renewed token is refused too",
       [](test::FakeHttpClient& client, test::FakeAccessProvider&) {
         client.answer(401, kRefused);
         client.answer(401, kRefused);
       },
       2, false},
      {"the identity service refuses the renewal",
       [](test::FakeHttpClient& client, test::FakeAccessProvider& provider) {
         client.answer(401, kRefused);
         provider.failRejectedRenewalWith(std::make_exception_ptr(std::runtime_error("invalid_grant")));
       },
       1, true},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    test::FakeHttpClient client;
    test::FakeAccessProvider provider("user-token");
    provider.renewTo("renewed-token");
    testCase.arrange(client, provider);
    RequestCore fresh(config, provider, client);
    try {
      fresh.send(std::string(kBase) + "/projects", HttpMethod::get);
      ADD_FAILURE() << "no error";
    } catch (const AccessRejectedError& error) {
      EXPECT_EQ(error.renewalError() != nullptr, testCase.renewalFailed);
      if (testCase.renewalFailed) {
        EXPECT_STREQ(error.what(), "The service refused the access token and renewing it failed: invalid_grant");
      }
    }
    EXPECT_EQ(client.sent().size(), testCase.requestsSent);
    EXPECT_THAT(provider.rejectedTokens(), ElementsAre("user-token"));
  }
}

TEST_F(RejectedTokenTest, OnlyARefusalOfTheSignedInUsersTokenIsRenewed) {
  struct Case {
    const char* name;
    long status;
    std::optional<std::string> givenToken;
  };
  const Case cases[] = {
      {"401 for a given token", 401, "given-token"},
      {"403 for the user's token", 403, std::nullopt},
      {"500 for the user's token", 500, std::nullopt},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    test::FakeHttpClient client;
    test::FakeAccessProvider provider("user-token");
    client.answer(testCase.status, kRefused);
    RequestCore fresh(config, provider, client);
    try {
      fresh.send(std::string(kBase) + "/users/me", HttpMethod::get, testCase.givenToken);
      ADD_FAILURE() << "no error";
    } catch (const ApiError& error) {
      EXPECT_EQ(error.statusCode(), testCase.status);
    }
    EXPECT_EQ(client.sent().size(), 1u);
    EXPECT_THAT(provider.rejectedTokens(), IsEmpty());
  }
}

// Signed out between the refusal and its renewal.
class SignsOutOnRefusal final : public test::FakeAccessProvider {
 public:
  using FakeAccessProvider::FakeAccessProvider;
  std::optional<std::string> replaceRejectedToken(const std::string& token, std::chrono::seconds ttl) override {
    signOut();
    return FakeAccessProvider::replaceRejectedToken(token, ttl);
  }
};

TEST_F(RejectedTokenTest, NobodySignedInAnyMoreAfterTheRefusalSendsNothingMore) {
  test::FakeHttpClient client;
  client.answer(401, kRefused);
  SignsOutOnRefusal provider("user-token");
  RequestCore core(config, provider, client);
  try {
    core.send(std::string(kBase) + "/assets", HttpMethod::get);
    ADD_FAILURE() << "no error";
  } catch (const UserError& error) {
    EXPECT_EQ(error, UserError::noActiveUser());
  }
  EXPECT_EQ(client.sent().size(), 1u);
}

}  // namespace
}  // namespace tessary::Api
