// The answer latency: every answer but the control API's waits before it leaves, requests side by
// side. The waits are a test's own, so nothing here lets real time pass.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "tests/devservice/dev_service_fixture.h"
#include "tests/support/wait_for.h"
#include "tools/devservice/answer_gate.h"

namespace tessary::devservice::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using std::chrono::milliseconds;
using tessary::test::kGenerousTimeout;
using tessary::test::waitFor;

std::string pathOf(const std::string& url) {
  return url.substr(url.find('/', url.find("://") + 3));
}

class LatencyTest : public DevServiceTest {
 protected:
  // Stands in for the real wait: notes the latency asked for, then waits at `wire`.
  DevService::LatencyWait heldWait() {
    return [this](milliseconds latency) {
      {
        std::lock_guard lock(mutex_);
        waits_.push_back(latency);
      }
      wire->pass();
    };
  }

  std::vector<milliseconds> waits() {
    std::lock_guard lock(mutex_);
    return waits_;
  }

  // A GET on a client of its own, so that it may wait while the test goes on.
  std::future<httplib::Result> getInBackground(const std::string& path) {
    return std::async(std::launch::async, [port = service.port(), path] {
      httplib::Client other("127.0.0.1", port);
      return other.Get(path.c_str(), bearer("t1"));
    });
  }

  const std::shared_ptr<AnswerGate> wire = std::make_shared<AnswerGate>();

 private:
  std::mutex mutex_;
  std::vector<milliseconds> waits_;
};

TEST_F(LatencyTest, ApiAndFileAnswersWaitSideBySideButControlAnswersDoNot) {
  const auto asset = service.seedAsset({"u1", "", "", "a.txt", "hello"});
  service.setAnswerLatency(milliseconds(20), heldWait());

  auto profile = getInBackground("/v0.1/users/me");
  auto file = getInBackground(pathOf(asset["files"][0]["url"]));
  ASSERT_TRUE(wire->awaitWaiting(2, kGenerousTimeout)) << "one request's wait holds back no other";
  EXPECT_EQ(profile.wait_for(milliseconds(0)), std::future_status::timeout);
  EXPECT_EQ(file.wait_for(milliseconds(0)), std::future_status::timeout);
  EXPECT_THAT(waits(), ElementsAre(milliseconds(20), milliseconds(20)));

  const auto log = client->Get("/_control/requests");
  ASSERT_TRUE(log);
  EXPECT_EQ(log->status, 200) << "the control API answers while the others wait";
  EXPECT_EQ(waits().size(), 2u);

  wire->release();
  ASSERT_EQ(profile.wait_for(kGenerousTimeout), std::future_status::ready);
  ASSERT_EQ(file.wait_for(kGenerousTimeout), std::future_status::ready);
  const auto profileAnswer = profile.get();
  const auto fileAnswer = file.get();
  ASSERT_TRUE(profileAnswer);
  ASSERT_TRUE(fileAnswer);
  EXPECT_EQ(body(profileAnswer)["userId"], "u1");
  EXPECT_EQ(fileAnswer->body, "hello");
}

TEST_F(LatencyTest, ZeroLatencyAnswersWithoutWaiting) {
  EXPECT_THROW(service.setAnswerLatency(milliseconds(-1), heldWait()), std::invalid_argument);
  service.setAnswerLatency(milliseconds(0), heldWait());
  const auto answer = client->Get("/v0.1/users/me", bearer("t1"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_THAT(waits(), IsEmpty());
}

TEST_F(LatencyTest, ARealWaitEndsWhenTheServiceStops) {
  service.setAnswerLatency(std::chrono::hours(1));
  auto waiting = getInBackground("/v0.1/users/me");
  // Logged before the latency is waited out.
  ASSERT_TRUE(waitFor([&] { return !service.requests().empty(); }));
  service.stop();
  EXPECT_EQ(waiting.wait_for(kGenerousTimeout), std::future_status::ready);
}

}  // namespace
}  // namespace tessary::devservice::test
