// The signed-in user's token refused by the service, through the request core, the current user
// and the stored credentials: callers that were all refused the same token renew it once, whatever
// order their refusals come in, and a token someone else replaced is used without a renewal.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

#include "accounts/current_user_access_provider.h"
#include "api/access_rejected_error.h"
#include "api/request_core.h"
#include "tests/accounts/user_fixture.h"

namespace tessary::test {
namespace {

using namespace std::chrono_literals;

// The API: refuses one token with 401 and answers every other with 200. Refusals are held until
// the test lets them go, one at a time.
class RefusingApi final : public platform::http::HttpClient {
 public:
  explicit RefusingApi(std::string refusedToken) : refused_("Bearer " + std::move(refusedToken)) {}

  // Lets one held refusal (or the next one to come) be answered.
  void answerOneRefusal() {
    {
      std::lock_guard lock(mutex_);
      ++refusalsAllowed_;
    }
    changed_.notify_all();
  }
  void answerAllRefusals() {
    {
      std::lock_guard lock(mutex_);
      refusalsAllowed_ = 1000;
    }
    changed_.notify_all();
  }
  // The Authorization header of each request, in the order they came.
  std::vector<std::string> authorizations() const {
    std::lock_guard lock(mutex_);
    return authorizations_;
  }
  std::size_t refusalsWaiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

  platform::http::HttpResponse send(const platform::http::HttpRequest& request) override {
    std::string authorization;
    for (const auto& header : request.headers)
      if (header.name == "Authorization") authorization = header.value;
    std::unique_lock lock(mutex_);
    authorizations_.push_back(authorization);
    if (authorization != refused_) return {200, R"({"ok":true})"};
    ++waiting_;
    changed_.wait(lock, [&] { return refusalsAllowed_ > 0; });
    --refusalsAllowed_;
    --waiting_;
    return {401, R"({"error":"a valid bearer token is required"})"};
  }
  platform::http::HttpResponse receive(const platform::http::HttpRequest&, const BodySink&) override {
    throw std::logic_error("no downloads here");
  }

 private:
  const std::string refused_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int refusalsAllowed_ = 0;
  std::size_t waiting_ = 0;
  std::vector<std::string> authorizations_;
};

class RefusedTokenRenewalTest : public UserTest {
 protected:
  void SetUp() override {
    storeUserInfo("42", syncFolder);
    // Valid for an hour: only the refusal can make it renew.
    user = makeUser(accessFor("42", 3600s));
    harness.store.put(user->access().credentials);
    User::setCurrent(user);
  }
  void TearDown() override {
    // Nothing may stay blocked when an expectation failed.
    api.answerAllRefusals();
    harness.tokenEndpoint.release();
    harness.store.releaseLoad();
    for (auto* caller : {&first, &second})
      if (caller->valid()) caller->wait_for(kGenerousTimeout);
    UserTest::TearDown();
  }

  std::future<std::string> startCaller() {
    return std::async(std::launch::async, [this] { return core.send(config.apiBaseUrl + "/v0.1/assets", Api::HttpMethod::get); });
  }
  static std::string answerOf(std::future<std::string>& caller) {
    if (caller.wait_for(kGenerousTimeout) != std::future_status::ready) throw std::runtime_error("no answer");
    return caller.get();
  }

  std::shared_ptr<User> user;
  std::future<std::string> first;
  std::future<std::string> second;
  const std::string renewedToken = accessTokenFor("42", "renewed");
  RefusingApi api{accessTokenFor("42", "stored")};
  CurrentUserAccessProvider provider;
  EnvironmentBasedConfig config = [] {
    EnvironmentBasedConfig apiConfig = identityTestConfig();
    apiConfig.apiBaseUrl = "http://127.0.0.1:9";
    return apiConfig;
  }();
  Api::RequestCore core{config, provider, api};
};

enum class RefusalOrder { secondWhileTheRenewalRuns, secondAfterTheFirstRetried };

class ConcurrentRefusalsTest : public RefusedTokenRenewalTest,
                               public ::testing::WithParamInterface<RefusalOrder> {};

TEST_P(ConcurrentRefusalsTest, CallersRefusedTheSameTokenRenewItOnce) {
  harness.tokenEndpoint.answerTokens(renewedToken, 3600s);
  // Both callers are sent with the old token before either is refused.
  first = startCaller();
  second = startCaller();
  ASSERT_TRUE(waitFor([&] { return api.refusalsWaiting() == 2; }));

  if (GetParam() == RefusalOrder::secondWhileTheRenewalRuns) {
    harness.tokenEndpoint.hold();
    api.answerOneRefusal();
    ASSERT_TRUE(waitFor([&] { return harness.tokenEndpoint.received().size() == 1; }));
    // The second caller asks whether it can renew, then finds the renewal under way.
    const int loadsBefore = harness.store.loads();
    api.answerOneRefusal();
    ASSERT_TRUE(waitFor([&] { return harness.store.loads() > loadsBefore; }));
    harness.tokenEndpoint.release();
  } else {
    api.answerOneRefusal();
    // The caller refused first has renewed and been answered before the other is refused.
    ASSERT_TRUE(waitFor([&] { return api.authorizations().size() == 3; }));
    EXPECT_EQ(api.authorizations().back(), "Bearer " + renewedToken);
    api.answerOneRefusal();
  }
  EXPECT_EQ(answerOf(first), R"({"ok":true})");
  EXPECT_EQ(answerOf(second), R"({"ok":true})");

  EXPECT_EQ(harness.tokenEndpoint.received().size(), 1u);
  EXPECT_EQ(user->access().token, renewedToken);
  const auto sent = api.authorizations();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[2], "Bearer " + renewedToken);
  EXPECT_EQ(sent[3], "Bearer " + renewedToken);
}

INSTANTIATE_TEST_SUITE_P(Orders, ConcurrentRefusalsTest,
                         ::testing::Values(RefusalOrder::secondWhileTheRenewalRuns,
                                           RefusalOrder::secondAfterTheFirstRetried),
                         [](const ::testing::TestParamInfo<RefusalOrder>& info) {
                           return info.param == RefusalOrder::secondWhileTheRenewalRuns
                                      ? "SecondRefusedWhileTheRenewalRuns"
                                      : "SecondRefusedAfterTheFirstRetried";
                         });

TEST_F(RefusedTokenRenewalTest, ARenewalTheIdentityServiceRefusesLeavesTheAccessAndIsRejectedAccess) {
  const auto before = user->access();
  harness.tokenEndpoint.answerError(403, "invalid_grant", "Unknown or invalid refresh token.");
  api.answerAllRefusals();
  try {
    core.send(config.apiBaseUrl + "/v0.1/assets", Api::HttpMethod::get);
    ADD_FAILURE() << "no error";
  } catch (const Api::AccessRejectedError& error) {
    EXPECT_NE(error.renewalError(), nullptr);
  }
  EXPECT_EQ(harness.tokenEndpoint.received().size(), 1u);
  EXPECT_EQ(user->access().token, before.token);
  EXPECT_EQ(harness.store.record(), before.credentials);
  EXPECT_EQ(api.authorizations().size(), 1u);
}

}  // namespace
}  // namespace tessary::test
