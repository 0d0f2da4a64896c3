// The reporter and its libcurl transport against a crash-report receiver on 127.0.0.1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "platform/crash_report/curl_transport.h"
#include "platform/crash_report/envelope_crash_reporter.h"
#include "tests/platform/crash_report/envelope_reader.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/loopback_receiver.h"
#include "tests/support/wait_for.h"

namespace tessary::platform::crash_report {
namespace {

using ::testing::MatchesRegex;

using test::LoopbackReceiver;
using test::RefusingPort;
using test::SilentService;

std::unique_ptr<EnvelopeCrashReporter> reporterFor(const std::string& dsn) {
  EnvelopeCrashReporterOptions options;
  options.dsn = *Dsn::parse(dsn);
  options.environment = "loopback";
  options.release = "0.1.0";
  options.transport = std::make_shared<CurlTransport>();
  return std::make_unique<EnvelopeCrashReporter>(std::move(options));
}

std::string dsnFor(int port) {
  return "http://publickey:secretkey@127.0.0.1:" + std::to_string(port) + "/42";
}

std::vector<std::string> messagesOf(const std::vector<LoopbackReceiver::Request>& requests) {
  std::vector<std::string> messages;
  for (const auto& request : requests)
    messages.push_back(test::readEnvelope(request.body).event()["message"]["formatted"]);
  return messages;
}

TEST(CrashReportLoopbackTest, DeliversEventsWithBreadcrumbsAndAttachments) {
  LoopbackReceiver receiver;
  ASSERT_TRUE(receiver.running());
  const std::string dsn = dsnFor(receiver.port());
  auto reporter = reporterFor(dsn);

  for (int i = 0; i < 105; ++i)
    reporter->addBreadcrumb({Level::info, "step " + std::to_string(i), "sync", std::nullopt});
  const std::vector<std::uint8_t> logBytes{'l', 'o', 'g', '\n', 0, 0xff, '\n'};
  Event withUser;
  withUser.level = Level::fatal;
  withUser.message = "upload crashed";
  withUser.tags = {{"component", "upload"}};
  withUser.userId = "user-7";
  withUser.contexts = {{"os", {{"name", "Debian"}, {"version", "12"}}}};
  withUser.attachments = {{"sync.log", "text/plain", logBytes}};
  reporter->captureEvent(withUser);
  Event anonymous;
  anonymous.level = Level::warning;
  anonymous.message = "slow download";
  reporter->captureEvent(anonymous);

  ASSERT_TRUE(receiver.awaitRequests(2));
  const auto requests = receiver.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.path, "/api/42/envelope/");
    EXPECT_EQ(request.contentType, "application/x-sentry-envelope");
    EXPECT_EQ(request.header("X-Sentry-Auth"),
              "Sentry sentry_version=7, sentry_client=tessary/0.1.0, sentry_key=publickey, "
              "sentry_secret=secretkey");
  }

  // The reader checks that each item's length is where its payload ends.
  const auto first = test::readEnvelope(requests[0].body);
  EXPECT_THAT(first.header["event_id"].get<std::string>(), MatchesRegex("[0-9a-f]{32}"));
  EXPECT_EQ(first.header["dsn"], dsn);
  const auto event = first.event();
  EXPECT_EQ(event["event_id"], first.header["event_id"]);
  EXPECT_EQ(event["level"], "fatal");
  EXPECT_EQ(event["message"]["formatted"], "upload crashed");
  EXPECT_EQ(event["environment"], "loopback");
  EXPECT_EQ(event["tags"], (nlohmann::json{{"component", "upload"}}));
  EXPECT_EQ(event["user"], (nlohmann::json{{"id", "user-7"}}));
  EXPECT_EQ(event["contexts"], (nlohmann::json{{"os", {{"name", "Debian"}, {"version", "12"}}}}));
  const auto& breadcrumbs = event["breadcrumbs"]["values"];
  ASSERT_EQ(breadcrumbs.size(), 100u);
  for (std::size_t i = 0; i < breadcrumbs.size(); ++i)
    EXPECT_EQ(breadcrumbs[i]["message"], "step " + std::to_string(i + 5));
  const auto attachments = first.itemsOfType("attachment");
  ASSERT_EQ(attachments.size(), 1u);
  EXPECT_EQ(attachments[0].header["filename"], "sync.log");
  EXPECT_EQ(attachments[0].header["content_type"], "text/plain");
  EXPECT_EQ(attachments[0].payload, std::string(logBytes.begin(), logBytes.end()));

  const auto second = test::readEnvelope(requests[1].body);
  EXPECT_NE(second.header["event_id"], first.header["event_id"]);
  const auto secondEvent = second.event();
  EXPECT_EQ(secondEvent["level"], "warning");
  EXPECT_FALSE(secondEvent.contains("user"));
  EXPECT_FALSE(secondEvent.contains("contexts"));
  EXPECT_TRUE(second.itemsOfType("attachment").empty());
}

TEST(CrashReportLoopbackTest, EventsForAnUnreachableServiceAreDroppedAndLaterOnesArrive) {
  RefusingPort refusing;
  ASSERT_GT(refusing.port(), 0);
  auto reporter = reporterFor(dsnFor(refusing.port()));

  reporter->captureEvent({Level::error, "lost", {}, {}, {}, {}});
  ASSERT_TRUE(reporter->flush(test::kGenerousTimeout));

  refusing.close();
  LoopbackReceiver receiver(refusing.port());
  ASSERT_TRUE(receiver.running()) << "port " << refusing.port() << " was taken meanwhile";
  reporter->captureEvent({Level::error, "delivered", {}, {}, {}, {}});
  ASSERT_TRUE(receiver.awaitRequests(1));
  ASSERT_TRUE(reporter->flush(test::kGenerousTimeout));
  EXPECT_EQ(messagesOf(receiver.requests()), std::vector<std::string>{"delivered"});
}

TEST(CrashReportLoopbackTest, ServiceRefusalsAreDroppedAndLaterOnesArrive) {
  LoopbackReceiver receiver;
  ASSERT_TRUE(receiver.running());
  auto reporter = reporterFor(dsnFor(receiver.port()));

  receiver.answerWith(503);
  reporter->captureEvent({Level::error, "refused", {}, {}, {}, {}});
  ASSERT_TRUE(reporter->flush(test::kGenerousTimeout));
  receiver.answerWith(200);
  reporter->captureEvent({Level::error, "accepted", {}, {}, {}, {}});
  ASSERT_TRUE(reporter->flush(test::kGenerousTimeout));

  // Sent once each: the refused one is not tried again.
  EXPECT_EQ(messagesOf(receiver.requests()), (std::vector<std::string>{"refused", "accepted"}));
}

TEST(CurlTransportTest, SucceedsOnlyOnA2xxAnswer) {
  LoopbackReceiver receiver;
  ASSERT_TRUE(receiver.running());
  CurlTransport transport;
  const std::string url = "http://127.0.0.1:" + std::to_string(receiver.port()) + "/api/1/envelope/";
  const struct {
    int status;
    bool sent;
  } cases[] = {{200, true}, {202, true}, {204, true}, {301, false},
               {400, false}, {429, false}, {500, false}};
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.status);
    receiver.answerWith(expected.status);
    EXPECT_EQ(transport.send(url, {{"X-Test", "yes"}}, "body"), expected.sent);
  }
  EXPECT_EQ(receiver.requests().size(), std::size(cases));
}

TEST(CurlTransportTest, SendsTheBodyAndHeadersAsGiven) {
  LoopbackReceiver receiver;
  ASSERT_TRUE(receiver.running());
  CurlTransport transport;
  // Larger than libcurl sends without an "Expect: 100-continue" round trip; it must arrive whole.
  const std::string body(2 * 1024 * 1024, 'x');
  ASSERT_TRUE(transport.send("http://127.0.0.1:" + std::to_string(receiver.port()) + "/a/b/",
                             {{"Content-Type", "application/x-sentry-envelope"},
                              {"X-Sentry-Auth", "Sentry sentry_key=k"}},
                             body));
  const auto requests = receiver.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/a/b/");
  EXPECT_EQ(requests[0].contentType, "application/x-sentry-envelope");
  EXPECT_EQ(requests[0].header("X-Sentry-Auth"), "Sentry sentry_key=k");
  EXPECT_EQ(requests[0].body, body);
}

TEST(CurlTransportTest, FailsWithoutThrowingWhenNothingListens) {
  RefusingPort refusing;
  ASSERT_GT(refusing.port(), 0);
  CurlTransport transport;
  EXPECT_FALSE(
      transport.send("http://127.0.0.1:" + std::to_string(refusing.port()) + "/", {}, "body"));
}

TEST(CurlTransportTest, UsesNoProtocolButHttpAndHttps) {
  LoopbackReceiver receiver;
  ASSERT_TRUE(receiver.running());
  CurlTransport transport;
  // Through gopher this URL would reach the receiver as "POST /smuggled".
  const std::string gopher = "gopher://127.0.0.1:" + std::to_string(receiver.port()) +
                             "/_POST%20/smuggled%20HTTP/1.0%0D%0AContent-Length:%200%0D%0A%0D%0A";
  EXPECT_FALSE(transport.send(gopher, {}, ""));
  EXPECT_TRUE(receiver.requests().empty());
}

}  // namespace
}  // namespace tessary::platform::crash_report

namespace tessary::platform::crash_report {
namespace {

TEST(CrashReportLoopbackTest, ReleaseCancelsATransferToAStalledService) {
  SilentService service;
  ASSERT_GT(service.port(), 0);
  auto reporter = reporterFor(dsnFor(service.port()));
  reporter->captureEvent({Level::error, "stalled", {}, {}, {}, {}});
  ASSERT_TRUE(service.acceptOne());

  // The transfer would otherwise run until the 30-second stall bound gives it up.
  auto released = std::async(std::launch::async, [&] { reporter.reset(); });
  EXPECT_EQ(released.wait_for(test::kGenerousTimeout), std::future_status::ready);
}

}  // namespace
}  // namespace tessary::platform::crash_report
