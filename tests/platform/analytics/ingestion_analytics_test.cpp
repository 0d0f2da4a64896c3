// The analytics client and its libcurl transfers against an ingestion receiver on 127.0.0.1.
#include "platform/analytics/ingestion_analytics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/manual_clock.h"
#include "foundation/memory_releaser.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/loopback_receiver.h"
#include "tests/support/wait_for.h"

namespace tessary::platform::analytics {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::MatchesRegex;
using namespace std::chrono_literals;

using tessary::test::LoopbackReceiver;

// Every record must carry this token, as "token" in events and "$token" in profile updates.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
// What the service answers when it took a batch.
constexpr const char* kTookTheBatch = "1";

// The 60 is the flush interval in seconds: FlushesEveryIntervalOfTheClock advances 59 s and then 1
// s before the first send.
std::unique_ptr<IngestionAnalytics> clientFor(const std::string& url, Clock& clock,
                                              std::size_t maxQueuedRecords = 1000) {
  return std::make_unique<IngestionAnalytics>(
      IngestionAnalyticsOptions{kToken, url, 60, maxQueuedRecords}, clock);
}

// Used for ports with no LoopbackReceiver on them, where the client's requests are refused or
// never answered.
std::string urlFor(int port) { return "http://127.0.0.1:" + std::to_string(port); }

// Records carry "time" as whole milliseconds since the epoch of the clock's wall time.
std::int64_t millisecondsOf(Clock::WallTime time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// The records a request carried: its body is a JSON array of them.
nlohmann::json recordsIn(const LoopbackReceiver::Request& request) {
  // With no callback and exceptions turned off, a body that is not JSON parses to a discarded
  // value instead of throwing, and callers skip it as not an array.
  return nlohmann::json::parse(request.body, nullptr, false);
}

// The records of every request to `path`, in the order they arrived.
std::vector<nlohmann::json> recordsSentTo(LoopbackReceiver& receiver, const std::string& path) {
  std::vector<nlohmann::json> records;
  for (const auto& request : receiver.requests()) {
    const auto batch = recordsIn(request);
    // Requests to other paths and bodies that are not arrays add nothing, so the result holds only
    // the records of that path.
    if (request.path != path || !batch.is_array()) continue;
    records.insert(records.end(), batch.begin(), batch.end());
  }
  return records;
}

std::vector<std::string> eventNames(const std::vector<nlohmann::json>& records) {
  std::vector<std::string> names;
  // A record without an event name shows as "?" rather than throwing.
  for (const auto& record : records) names.push_back(record.value("event", "?"));
  return names;
}

std::vector<std::string> eventNames(LoopbackReceiver& receiver) {
  return eventNames(recordsSentTo(receiver, "/track"));
}

class IngestionAnalyticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // If the receiver could not bind a port, the test stops here instead of failing later on every
    // request.
    ASSERT_TRUE(receiver.running());
    // Each request is answered with the body the client takes as accepted.
    receiver.answerBodyWith(kTookTheBatch);
  }

  LoopbackReceiver receiver;
  ManualClock clock;
};

TEST_F(IngestionAnalyticsTest, SendsEventsIdentityAndProfileUpdates) {
  // A base URL with a trailing slash still gives "/track", not "//track".
  auto client = clientFor(receiver.url() + "/", clock);
  const auto launched = clock.now();
  client->track("Launched application", {});
  clock.advance(1s);
  const auto signedIn = clock.now();
  client->identify("user-42");
  client->setPeopleProperties({{"$name", "Zoë Ångström"}, {"$email", ""}});
  client->track("Logged in", {});
  client->identify("user-42");  // the same user again: nothing to tie
  clock.advance(1s);
  const auto downloaded = clock.now();
  client->track("Downloaded scrap",
                {{"projectId", nullptr}, {"assetId", "asset-7"}, {"version", 3}});
  // All four events fit in one /track request and the single profile update in one /engage
  // request, so exactly two requests arrive, events first.
  ASSERT_TRUE(client->flushAndWait(tessary::test::kGenerousTimeout));

  const auto requests = receiver.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/track");
  EXPECT_EQ(requests[1].path, "/engage");
  EXPECT_THAT(requests, Each(Field(&LoopbackReceiver::Request::contentType,
                                   "application/json")));

  const auto events = recordsSentTo(receiver, "/track");
  ASSERT_EQ(events.size(), 4u);
  // The device id is a random version-4 UUID; the regex checks its version digit and its variant
  // digit.
  const std::string deviceId = events[0]["properties"].value("$device_id", "");
  EXPECT_THAT(deviceId,
              MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
  // Before identify, the distinct id is the device id with a "$device:" prefix, and no user id is
  // sent.
  EXPECT_EQ(events[0], (nlohmann::json{{"event", "Launched application"},
                                       {"properties",
                                        {{"token", kToken},
                                         {"distinct_id", "$device:" + deviceId},
                                         {"$device_id", deviceId},
                                         {"time", millisecondsOf(launched)}}}}));
  // The first identify adds a $identify event that ties the device id, as $anon_id, to the user;
  // the second identify with the same user adds none, which is why there are four events.
  EXPECT_EQ(events[1], (nlohmann::json{{"event", "$identify"},
                                       {"properties",
                                        {{"token", kToken},
                                         {"distinct_id", "user-42"},
                                         {"$identified_id", "user-42"},
                                         {"$anon_id", deviceId},
                                         {"$device_id", deviceId},
                                         {"$user_id", "user-42"},
                                         {"time", millisecondsOf(signedIn)}}}}));
  // After identify, every event uses the user id as distinct id and adds $user_id.
  EXPECT_EQ(events[2], (nlohmann::json{{"event", "Logged in"},
                                       {"properties",
                                        {{"token", kToken},
                                         {"distinct_id", "user-42"},
                                         {"$device_id", deviceId},
                                         {"$user_id", "user-42"},
                                         {"time", millisecondsOf(signedIn)}}}}));
  // Caller properties follow the identity fields and keep their values, a JSON null included.
  EXPECT_EQ(events[3], (nlohmann::json{{"event", "Downloaded scrap"},
                                       {"properties",
                                        {{"token", kToken},
                                         {"distinct_id", "user-42"},
                                         {"$device_id", deviceId},
                                         {"$user_id", "user-42"},
                                         {"time", millisecondsOf(downloaded)},
                                         {"projectId", nullptr},
                                         {"assetId", "asset-7"},
                                         {"version", 3}}}}));

  // A profile update carries $token and $distinct_id, and sends the caller's properties under $set
  // unchanged, an empty string included.
  EXPECT_THAT(recordsSentTo(receiver, "/engage"),
              ElementsAre(nlohmann::json{{"$token", kToken},
                                         {"$distinct_id", "user-42"},
                                         {"$set", {{"$name", "Zoë Ångström"}, {"$email", ""}}}}));
}

TEST_F(IngestionAnalyticsTest, PropertiesCannotOverrideTheIdentity) {
  auto client = clientFor(receiver.url(), clock);
  // Caller properties with the same keys as identity fields must not replace them.
  client->track("Spoofed", {{"token", "other"}, {"distinct_id", "someone"}, {"$user_id", "x"}});
  ASSERT_TRUE(client->flushAndWait(tessary::test::kGenerousTimeout));
  const auto events = recordsSentTo(receiver, "/track");
  ASSERT_EQ(events.size(), 1u);
  const auto& properties = events[0]["properties"];
  EXPECT_EQ(properties["token"], kToken);
  EXPECT_EQ(properties["distinct_id"], "$device:" + properties.value("$device_id", ""));
  // No user was identified, so the caller's $user_id is dropped rather than sent.
  EXPECT_FALSE(properties.contains("$user_id"));
}

TEST_F(IngestionAnalyticsTest, FlushesEveryIntervalOfTheClock) {
  auto client = clientFor(receiver.url(), clock);
  // The client's flush timer starts at construction and sleeps on the clock before any event is
  // tracked.
  ASSERT_TRUE(clock.awaitSleepers(1)) << "the flush timer does not wait on the clock";

  client->track("first", {});
  clock.advance(59s);
  // Waiting for the timer to sleep again before the next advance makes the 1 s step reach the 60 s
  // due time exactly.
  ASSERT_TRUE(clock.awaitSleepers(1));
  client->track("second", {});
  clock.advance(1s);
  // A flush before the interval was up would have sent "first" on its own.
  ASSERT_TRUE(receiver.awaitRequests(1));
  ASSERT_TRUE(clock.awaitSleepers(1));
  EXPECT_THAT(eventNames(receiver), ElementsAre("first", "second"));

  client->track("third", {});
  clock.advance(60s);
  ASSERT_TRUE(receiver.awaitRequests(2));
  EXPECT_THAT(eventNames(receiver), ElementsAre("first", "second", "third"));
  // The third event goes out in a second request only after another full 60 s interval.
  EXPECT_EQ(receiver.requests().size(), 2u);
}

TEST_F(IngestionAnalyticsTest, SendsLargeQueuesInBatchesInOrder) {
  auto client = clientFor(receiver.url(), clock);
  std::vector<std::string> names;
  for (int i = 0; i < 120; ++i) {
    names.push_back("event " + std::to_string(i));
    client->track(names.back(), {});
  }
  // Batches hold at most 50 records: 120 events go out as 50, 50 and 20, then 60 updates as 50 and
  // 10, every /track batch before the /engage batches.
  for (int i = 0; i < 60; ++i) client->setPeopleProperties({{"step", i}});
  ASSERT_TRUE(client->flushAndWait(tessary::test::kGenerousTimeout));

  std::vector<std::pair<std::string, std::size_t>> batches;
  for (const auto& request : receiver.requests())
    batches.emplace_back(request.path, recordsIn(request).size());
  EXPECT_THAT(batches, ElementsAre(std::pair{"/track", 50u}, std::pair{"/track", 50u},
                                   std::pair{"/track", 20u}, std::pair{"/engage", 50u},
                                   std::pair{"/engage", 10u}));
  EXPECT_EQ(eventNames(receiver), names);
  const auto updates = recordsSentTo(receiver, "/engage");
  ASSERT_EQ(updates.size(), 60u);
  // Updates arrive in the order they were made, each with its own step value.
  for (int i = 0; i < 60; ++i) EXPECT_EQ(updates[i]["$set"]["step"], i);
}

TEST_F(IngestionAnalyticsTest, BatchesTheServiceRefusedAreNotSentAgain) {
  auto client = clientFor(receiver.url(), clock);
  // The flush still reports done when the service answers 503.
  receiver.answerWith(503);
  client->track("refused", {});
  ASSERT_TRUE(client->flushAndWait(tessary::test::kGenerousTimeout));
  receiver.answerWith(200);
  client->track("accepted", {});
  ASSERT_TRUE(client->flushAndWait(tessary::test::kGenerousTimeout));
  // The refused batch did reach the receiver once; seeing it only once shows the client dropped it
  // instead of sending it again.
  EXPECT_THAT(eventNames(receiver), ElementsAre("refused", "accepted"));
}

// Stands for the allocator's release: counts the calls.
class CountingReleaser final : public MemoryReleaser {
 public:
  // Counts calls instead of releasing memory.
  void releaseFreeMemory() noexcept override { ++calls; }
  std::atomic<int> calls{0};
};

// A sync pass records an event per file it moves, and they are freed only when a flush has sent
// them, after the pass handed its memory back: such a flush hands it back again, whether the
// service took the batch or not. A flush with nothing to send does not.
TEST_F(IngestionAnalyticsTest, AFlushThatSentRecordsHandsTheirMemoryBack) {
  CountingReleaser releaser;
  IngestionAnalyticsOptions options{kToken, receiver.url(), 60};
  options.memoryReleaser = &releaser;
  IngestionAnalytics client(options, clock);
  // A flush with an empty queue sends nothing and does not call the releaser.
  ASSERT_TRUE(client.flushAndWait(tessary::test::kGenerousTimeout));
  EXPECT_EQ(releaser.calls, 0) << "nothing to send";

  for (int i = 0; i < 3; ++i) client.track("Downloaded scrap", {{"assetId", "asset-" + std::to_string(i)}});
  ASSERT_TRUE(client.flushAndWait(tessary::test::kGenerousTimeout));
  // One flush that sent three records calls the releaser once, not once per record.
  EXPECT_EQ(releaser.calls, 1);
  receiver.answerWith(503);
  client.track("Downloaded scrap", {{"assetId", "asset-3"}});
  ASSERT_TRUE(client.flushAndWait(tessary::test::kGenerousTimeout));
  EXPECT_EQ(releaser.calls, 2) << "a refused batch is dropped all the same";
  ASSERT_TRUE(client.flushAndWait(tessary::test::kGenerousTimeout));
  EXPECT_EQ(releaser.calls, 2) << "nothing new to send";
  EXPECT_EQ(eventNames(receiver).size(), 4u);
}

TEST_F(IngestionAnalyticsTest, TextThatIsNotUtf8DoesNotLoseTheBatch) {
  auto client = clientFor(receiver.url(), clock);
  // The lone byte after "caf" is not valid UTF-8; the record is still sent with the byte replaced,
  // and the event after it is not lost.
  client->track("broken", {{"name", "caf\xe9"}});
  client->track("fine", {});
  ASSERT_TRUE(client->flushAndWait(tessary::test::kGenerousTimeout));
  const auto events = recordsSentTo(receiver, "/track");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["properties"]["name"], "caf\xef\xbf\xbd");
  EXPECT_EQ(events[1]["event"], "fine");
}

TEST_F(IngestionAnalyticsTest, DropsWhatArrivesWhileTheQueueIsFull) {
  // The queue holds at most 3 records, so "d" and "e" are dropped while it is full; after the
  // flush empties it, "f" is taken.
  auto client = clientFor(receiver.url(), clock, 3);
  for (const char* name : {"a", "b", "c", "d", "e"}) client->track(name, {});
  ASSERT_TRUE(client->flushAndWait(tessary::test::kGenerousTimeout));
  client->track("f", {});
  ASSERT_TRUE(client->flushAndWait(tessary::test::kGenerousTimeout));
  EXPECT_THAT(eventNames(receiver), ElementsAre("a", "b", "c", "f"));
}

TEST(IngestionAnalyticsUnreachableTest, WhatAnUnreachableServiceMissedIsDropped) {
  ManualClock clock;
  // The port refuses connections, so the first flush fails to deliver both records, yet
  // flushAndWait still returns true.
  tessary::test::RefusingPort refusing;
  ASSERT_GT(refusing.port(), 0);
  auto client = clientFor(urlFor(refusing.port()), clock);
  client->track("lost", {});
  client->setPeopleProperties({{"lost", true}});
  ASSERT_TRUE(client->flushAndWait(tessary::test::kGenerousTimeout));

  // Closing the port and binding a receiver to it shows whether the client resends anything; the
  // assert fails if another process took the port meanwhile.
  refusing.close();
  LoopbackReceiver receiver(refusing.port());
  ASSERT_TRUE(receiver.running()) << "port " << refusing.port() << " was taken meanwhile";
  receiver.answerBodyWith(kTookTheBatch);
  client->track("delivered", {});
  ASSERT_TRUE(client->flushAndWait(tessary::test::kGenerousTimeout));
  // Only "delivered" arrives and /engage stays empty, so nothing from the failed flush was kept
  // for later.
  EXPECT_THAT(eventNames(receiver), ElementsAre("delivered"));
  EXPECT_TRUE(recordsSentTo(receiver, "/engage").empty());
}

TEST(IngestionAnalyticsUnreachableTest, AStalledServiceBlocksNeitherCallersNorRelease) {
  ManualClock clock;
  tessary::test::SilentService service;
  ASSERT_GT(service.port(), 0);
  auto client = clientFor(urlFor(service.port()), clock);
  client->track("stalled", {});
  client->flush();
  // acceptOne returns once the client has connected; the service never answers, so the transfer
  // stays in flight.
  ASSERT_TRUE(service.acceptOne());

  // The calls run on another thread, so a call that blocks on the stalled transfer shows up as a
  // future that is not ready instead of hanging the test.
  auto calls = std::async(std::launch::async, [&] {
    client->track("meanwhile", {});
    client->identify("user-42");
    client->setPeopleProperties({{"$name", "N"}});
    client->flush();
    // A zero timeout gives false while the transfer is still open.
    return client->flushAndWait(0ms);
  });
  ASSERT_EQ(calls.wait_for(tessary::test::kGenerousTimeout), std::future_status::ready);
  EXPECT_FALSE(calls.get()) << "the stalled transfer cannot have finished";

  // The transfer would otherwise run until the 30-second stall bound gives it up.
  auto released = std::async(std::launch::async, [&] { client.reset(); });
  // The client is released on another thread, and the release must return without waiting for the
  // stalled transfer to end.
  EXPECT_EQ(released.wait_for(tessary::test::kGenerousTimeout), std::future_status::ready);
}

}  // namespace
}  // namespace tessary::platform::analytics
