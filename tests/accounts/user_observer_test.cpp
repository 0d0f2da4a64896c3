#include "accounts/user_observer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "accounts/storage_usage_text.h"
#include "api/request_core.h"
#include "foundation/event_loop_main_actor.h"
#include "platform/http/transport_error.h"
#include "tests/accounts/auth_harness.h"
#include "tests/support/log_capture.h"

namespace tessary::test {
namespace {

using namespace std::chrono_literals;

TEST(StorageUsageTextTest, ShowsTheUsedShareInPercentOrQuestionMarks) {
  const struct {
    std::optional<std::int64_t> used;
    std::optional<std::int64_t> limit;
    const char* text;
  } cases[] = {
      {2'500'000'000, 10'000'000'000, "25.00"},
      {0, 10'000'000'000, "0.00"},
      {1, 3, "33.33"},
      {2, 3, "66.67"},
      {15'000'000'000, 10'000'000'000, "150.00"},
      {std::nullopt, 10'000'000'000, "?? "},
      {2'500'000'000, std::nullopt, "?? "},
      {2'500'000'000, 0, "?? "},
      {2'500'000'000, -1, "?? "},
      {std::nullopt, std::nullopt, "?? "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(storageUsageText(c.used, c.limit), c.text)
        << c.used.value_or(-1) << " of " << c.limit.value_or(-1);
  }
}

// Answers the API's profile and counters requests from a table of paths.
class ProfileServer final : public platform::http::HttpClient {
 public:
  void answer(const std::string& path, long status, std::string body) {
    std::lock_guard lock(mutex_);
    answers_[path] = {status, std::move(body)};
  }
  std::vector<std::string> requestedPaths() const {
    std::lock_guard lock(mutex_);
    return paths_;
  }
  // Every later request fails without an answer, as with no connection.
  void disconnect() {
    std::lock_guard lock(mutex_);
    disconnected_ = true;
  }

  platform::http::HttpResponse send(const platform::http::HttpRequest& request) override {
    const std::string path = request.url.substr(request.url.find("/v0.1"));
    std::lock_guard lock(mutex_);
    paths_.push_back(path);
    if (disconnected_) throw platform::http::TransportError(7, "Could not connect to server");
    const auto found = answers_.find(path);
    return found == answers_.end() ? platform::http::HttpResponse{404, "{}"} : found->second;
  }
  platform::http::HttpResponse receive(const platform::http::HttpRequest&, const BodySink&) override {
    throw std::logic_error("no downloads here");
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, platform::http::HttpResponse> answers_;
  std::vector<std::string> paths_;
  bool disconnected_ = false;
};

class SignedInAs final : public Api::AccessProvider {
 public:
  std::optional<std::string> currentAccessToken(std::chrono::seconds) override {
    if (!signedIn) return std::nullopt;
    return "token";
  }
  std::optional<std::string> replaceRejectedToken(const std::string&, std::chrono::seconds) override {
    return "token";
  }

  std::atomic<bool> signedIn = true;
};

class RefreshStorageTest : public ::testing::Test {
 protected:
  static constexpr const char* kCounters = "/v0.1/users/me:counters";
  static constexpr const char* kMe = "/v0.1/users/me";

  // Refreshes on another thread, as the app does in a task, while this thread is the main one.
  void refresh() {
    auto done = std::async(std::launch::async, [&] { observer.refreshStorage(mainActor, api); });
    ASSERT_TRUE(mainActor.runUntil([&] { return done.wait_for(0s) == std::future_status::ready; },
                                   kGenerousTimeout));
    done.get();
  }

  static std::string profile(const std::string& features) {
    return R"({"userId":"42","displayName":"Ann","email":"ann@example.com","enabledFeatures":)" + features + "}";
  }

  ScopedLogCapture capture;
  EventLoopMainActor mainActor;
  ProfileServer server;
  SignedInAs access;
  EnvironmentBasedConfig config = identityTestConfig();
  Api::RequestCore api{config, access, server};
  UserObserver observer;
};

TEST_F(RefreshStorageTest, SetsTheUseAndThenTheLimitInBytes) {
  server.answer(kCounters, 200, R"({"totalStorageInKb":2500000})");
  server.answer(kMe, 200, profile(R"([{"name":"asset_storage","limit":10}])"));
  std::vector<UserObserver::Field> changes;
  observer.subscribe([&](UserObserver::Field field) {
    EXPECT_TRUE(mainActor.isMainThread());
    changes.push_back(field);
  });

  refresh();

  EXPECT_EQ(observer.storageUsed(), 2'500'000'000);
  EXPECT_EQ(observer.storageLimit(), 10'000'000'000);
  EXPECT_EQ(observer.storageUsageText(), "25.00");
  EXPECT_EQ(server.requestedPaths(), (std::vector<std::string>{kCounters, kMe}));
  EXPECT_EQ(changes, (std::vector<UserObserver::Field>{UserObserver::Field::storageUsed,
                                                        UserObserver::Field::storageLimit}));
}

TEST_F(RefreshStorageTest, AMissingLimitOrAFailedRequestEmptiesItsField) {
  observer.setStorageUsed(1);
  observer.setStorageLimit(2);
  const struct {
    const char* name;
    long countersStatus;
    std::string me;
    long meStatus;
    std::optional<std::int64_t> used;
    std::optional<std::int64_t> limit;
  } cases[] = {
      {"no storage feature", 200, profile("[]"), 200, 2'500'000'000, std::nullopt},
      {"storage without a limit", 200, profile(R"([{"name":"asset_storage"}])"), 200, 2'500'000'000, std::nullopt},
      {"a limit of 0", 200, profile(R"([{"name":"asset_storage","limit":0}])"), 200, 2'500'000'000, 0},
      {"counters failed", 500, profile(R"([{"name":"asset_storage","limit":10}])"), 200, std::nullopt,
       10'000'000'000},
      {"profile failed", 200, "{}", 503, 2'500'000'000, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.answer(kCounters, c.countersStatus, R"({"totalStorageInKb":2500000})");
    server.answer(kMe, c.meStatus, c.me);
    refresh();
    EXPECT_EQ(observer.storageUsed(), c.used);
    EXPECT_EQ(observer.storageLimit(), c.limit);
    if (!c.used || !c.limit || *c.limit == 0) {
      EXPECT_EQ(observer.storageUsageText(), "?? ");
    }
  }
}

TEST_F(RefreshStorageTest, CountersTooLargeForBytesShowAsUnknown) {
  server.answer(kCounters, 200, R"({"totalStorageInKb":9223372036854775807})");
  server.answer(kMe, 200, profile(R"([{"name":"asset_storage","limit":10}])"));
  refresh();
  EXPECT_EQ(observer.storageUsed(), std::nullopt);
  EXPECT_EQ(observer.storageUsageText(), "?? ");
}

// Each failed request empties its figure and says why in the log: a figure that stays unknown
// without a line is a fault nobody can trace.
TEST_F(RefreshStorageTest, AFailedRefreshIsLoggedWithItsReason) {
  const struct {
    const char* name;
    std::function<void(ProfileServer&, SignedInAs&)> fault;
    const char* reason;
  } cases[] = {
      {"nobody signed in", [](ProfileServer&, SignedInAs& access) { access.signedIn = false; },
       "No user is currently logged in"},
      {"an error status",
       [](ProfileServer& server, SignedInAs&) {
         server.answer(kCounters, 500, "{}");
         server.answer(kMe, 503, "{}");
       },
       "The request failed with status code"},
      {"no connection", [](ProfileServer& server, SignedInAs&) { server.disconnect(); }, "Could not connect to server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    access.signedIn = true;
    c.fault(server, access);
    capture.log().clear();
    observer.setStorageUsed(1);
    observer.setStorageLimit(2);

    refresh();

    EXPECT_EQ(observer.storageUsed(), std::nullopt);
    EXPECT_EQ(observer.storageLimit(), std::nullopt);
    const auto lines = capture.log().texts("api");
    for (const char* failure : {"Could not refresh the storage in use", "Could not refresh the storage limit"}) {
      const auto line = std::find_if(lines.begin(), lines.end(),
                                     [&](const std::string& text) { return text.find(failure) != std::string::npos; });
      ASSERT_NE(line, lines.end()) << failure << " missing from: " << ::testing::PrintToString(lines);
      EXPECT_NE(line->find(c.reason), std::string::npos) << *line;
      EXPECT_TRUE(line->starts_with("[!] ")) << "a notice, not a fault to report: " << *line;
    }
  }
}

}  // namespace
}  // namespace tessary::test
