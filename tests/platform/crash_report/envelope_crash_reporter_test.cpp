#include "platform/crash_report/envelope_crash_reporter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/platform/crash_report/envelope_reader.h"
#include "tests/support/wait_for.h"

namespace tessary::platform::crash_report {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

system_clock::time_point at(std::int64_t millisecondsSinceEpoch) {
  return system_clock::time_point(milliseconds(millisecondsSinceEpoch));
}

// Records what it is asked to send. While held, a send waits until released, so that a test can
// keep one envelope in flight; answers are accepted unless told otherwise.
class FakeTransport final : public Transport {
 public:
  enum class Answer { accepted, refused, throws };
  struct Request {
    std::string url;
    HttpHeaders headers;
    std::string body;
  };

  bool send(const std::string& url, const HttpHeaders& headers, const std::string& body) override {
    std::unique_lock lock(mutex_);
    requests_.push_back({url, headers, body});
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_; });
    Answer answer = Answer::accepted;
    if (!answers_.empty()) {
      answer = answers_.front();
      answers_.pop_front();
    }
    if (answer == Answer::throws) throw std::runtime_error("transport failure");
    return answer == Answer::accepted;
  }

  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  void answerWith(std::initializer_list<Answer> answers) {
    std::lock_guard lock(mutex_);
    answers_.assign(answers);
  }
  bool awaitRequests(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, test::kGenerousTimeout,
                             [&] { return requests_.size() >= count; });
  }
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  std::deque<Answer> answers_;
  std::vector<Request> requests_;
};

std::string headerValue(const HttpHeaders& headers, const std::string& name) {
  for (const auto& [key, value] : headers)
    if (key == name) return value;
  return {};
}

Event eventWithMessage(std::string message) {
  Event event;
  event.message = std::move(message);
  return event;
}

Breadcrumb breadcrumb(std::string message,
                      std::optional<system_clock::time_point> timestamp = std::nullopt) {
  return {Level::info, std::move(message), "test", timestamp};
}

class EnvelopeCrashReporterTest : public ::testing::Test {
 protected:
  ~EnvelopeCrashReporterTest() override {
    // A sender still held would keep the reporter's destructor waiting.
    transport_->release();
    reporter_.reset();
  }

  EnvelopeCrashReporter& start(std::size_t maxQueuedEnvelopes = 30,
                               const std::string& dsn = "https://publickey@crash.example.com/42") {
    reporter_.reset();
    EnvelopeCrashReporterOptions options;
    options.dsn = *Dsn::parse(dsn);
    options.environment = "test";
    options.release = "1.2.3";
    options.maxQueuedEnvelopes = maxQueuedEnvelopes;
    options.transport = transport_;
    options.clock = [this] { return at(now_.load()); };
    reporter_ = std::make_unique<EnvelopeCrashReporter>(std::move(options));
    return *reporter_;
  }

  std::vector<test::ReadEnvelope> sentEnvelopes() const {
    std::vector<test::ReadEnvelope> envelopes;
    for (const auto& request : transport_->requests())
      envelopes.push_back(test::readEnvelope(request.body));
    return envelopes;
  }

  std::vector<std::string> sentMessages() const {
    std::vector<std::string> messages;
    for (const auto& envelope : sentEnvelopes())
      messages.push_back(envelope.event()["message"]["formatted"]);
    return messages;
  }

  std::shared_ptr<FakeTransport> transport_ = std::make_shared<FakeTransport>();
  std::atomic<std::int64_t> now_{1'000};
  std::unique_ptr<EnvelopeCrashReporter> reporter_;
};

TEST_F(EnvelopeCrashReporterTest, PostsToTheProjectsEnvelopeUrlWithItsKeys) {
  const struct {
    const char* dsn;
    const char* url;
    const char* auth;
  } cases[] = {
      {"https://publickey@crash.example.com/base/42",
       "https://crash.example.com/base/api/42/envelope/",
       "Sentry sentry_version=7, sentry_client=tessary/1.2.3, sentry_key=publickey"},
      {"http://publickey:secretkey@127.0.0.1:8971/7", "http://127.0.0.1:8971/api/7/envelope/",
       "Sentry sentry_version=7, sentry_client=tessary/1.2.3, sentry_key=publickey, "
       "sentry_secret=secretkey"},
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.dsn);
    const std::size_t sentBefore = transport_->requests().size();
    EnvelopeCrashReporter& reporter = start(30, expected.dsn);
    reporter.captureEvent(eventWithMessage("disk full"));
    ASSERT_TRUE(reporter.flush(test::kGenerousTimeout));

    const auto requests = transport_->requests();
    ASSERT_EQ(requests.size(), sentBefore + 1);
    const auto& request = requests.back();
    EXPECT_EQ(request.url, expected.url);
    EXPECT_EQ(headerValue(request.headers, "X-Sentry-Auth"), expected.auth);
    EXPECT_EQ(headerValue(request.headers, "Content-Type"), "application/x-sentry-envelope");
    const auto envelope = test::readEnvelope(request.body);
    EXPECT_EQ(envelope.header["dsn"], expected.dsn);
    EXPECT_EQ(envelope.header["event_id"], envelope.event()["event_id"]);
  }
}

TEST_F(EnvelopeCrashReporterTest, TimesComeFromTheClockAndSentAtFromTheMomentOfSending) {
  EnvelopeCrashReporter& reporter = start();
  transport_->hold();
  reporter.captureEvent(eventWithMessage("in flight"));
  ASSERT_TRUE(transport_->awaitRequests(1));

  now_ = 2'000;
  reporter.addBreadcrumb(breadcrumb("stamped by the reporter"));
  reporter.addBreadcrumb(breadcrumb("stamped by the caller", at(5)));
  now_ = 3'000;
  reporter.captureEvent(eventWithMessage("waiting"));
  now_ = 4'000;
  transport_->release();
  ASSERT_TRUE(reporter.flush(test::kGenerousTimeout));

  const auto envelopes = sentEnvelopes();
  ASSERT_EQ(envelopes.size(), 2u);
  const auto& waiting = envelopes[1];
  EXPECT_EQ(waiting.header["sent_at"], "1970-01-01T00:00:04.000Z");
  const auto event = waiting.event();
  EXPECT_EQ(event["timestamp"], "1970-01-01T00:00:03.000Z");
  EXPECT_EQ(event["environment"], "test");
  EXPECT_EQ(event["release"], "1.2.3");
  const auto& breadcrumbs = event["breadcrumbs"]["values"];
  ASSERT_EQ(breadcrumbs.size(), 2u);
  EXPECT_EQ(breadcrumbs[0]["timestamp"], "1970-01-01T00:00:02.000Z");
  EXPECT_EQ(breadcrumbs[1]["timestamp"], "1970-01-01T00:00:00.005Z");
}

TEST_F(EnvelopeCrashReporterTest, EachEventCarriesTheBreadcrumbsOfItsCapture) {
  EnvelopeCrashReporter& reporter = start();
  transport_->hold();  // both envelopes are still queued when the second breadcrumb comes
  reporter.addBreadcrumb(breadcrumb("opened"));
  reporter.captureEvent(eventWithMessage("first"));
  reporter.addBreadcrumb(breadcrumb("closed"));
  reporter.captureEvent(eventWithMessage("second"));
  transport_->release();
  ASSERT_TRUE(reporter.flush(test::kGenerousTimeout));

  const auto envelopes = sentEnvelopes();
  ASSERT_EQ(envelopes.size(), 2u);
  const auto messagesOf = [](const test::ReadEnvelope& envelope) {
    const auto event = envelope.event();
    std::vector<std::string> messages;
    for (const auto& value : event["breadcrumbs"]["values"])
      messages.push_back(value["message"]);
    return messages;
  };
  EXPECT_EQ(messagesOf(envelopes[0]), std::vector<std::string>{"opened"});
  EXPECT_EQ(messagesOf(envelopes[1]), (std::vector<std::string>{"opened", "closed"}));
}

TEST_F(EnvelopeCrashReporterTest, FullQueueDropsTheNewEventInsteadOfBlocking) {
  EnvelopeCrashReporter& reporter = start(/*maxQueuedEnvelopes=*/2);
  transport_->hold();
  EXPECT_EQ(reporter.captureEvent(eventWithMessage("in flight")), CaptureResult::taken);
  ASSERT_TRUE(transport_->awaitRequests(1));

  // Two wait; the third finds the queue full, and the caller is told. Were captureEvent to wait for
  // room, this would hang.
  EXPECT_EQ(reporter.captureEvent(eventWithMessage("queued 1")), CaptureResult::taken);
  EXPECT_EQ(reporter.captureEvent(eventWithMessage("queued 2")), CaptureResult::taken);
  EXPECT_EQ(reporter.captureEvent(eventWithMessage("dropped")), CaptureResult::queueFull);
  transport_->release();
  ASSERT_TRUE(reporter.flush(test::kGenerousTimeout));

  EXPECT_EQ(sentMessages(), (std::vector<std::string>{"in flight", "queued 1", "queued 2"}));
}

TEST_F(EnvelopeCrashReporterTest, EnvelopesTheServiceDidNotTakeAreDroppedAndLaterOnesStillGo) {
  EnvelopeCrashReporter& reporter = start();
  transport_->answerWith({FakeTransport::Answer::refused, FakeTransport::Answer::throws});
  reporter.captureEvent(eventWithMessage("refused"));
  reporter.captureEvent(eventWithMessage("thrown"));
  reporter.captureEvent(eventWithMessage("accepted"));
  ASSERT_TRUE(reporter.flush(test::kGenerousTimeout));

  // Each was tried once, none again.
  EXPECT_EQ(sentMessages(), (std::vector<std::string>{"refused", "thrown", "accepted"}));
}

TEST_F(EnvelopeCrashReporterTest, FlushTellsWhetherEverythingWasSent) {
  EnvelopeCrashReporter& reporter = start();
  EXPECT_TRUE(reporter.flush(milliseconds(0)));

  transport_->hold();
  reporter.captureEvent(eventWithMessage("in flight"));
  ASSERT_TRUE(transport_->awaitRequests(1));
  EXPECT_FALSE(reporter.flush(milliseconds(0)));

  transport_->release();
  EXPECT_TRUE(reporter.flush(test::kGenerousTimeout));
}

}  // namespace
}  // namespace tessary::platform::crash_report

namespace tessary::platform::crash_report {
namespace {

// A name of many megabytes in every part of a report: each value is cut to 1 KiB with a marker,
// and the envelope stays under 1 MiB and readable.
TEST_F(EnvelopeCrashReporterTest, AReportOfHugeValuesStaysUnderOneMebibyte) {
  const std::string huge(20 * 1000 * 1000, 'n');
  const std::string cut = std::string(1016, 'n') + "\xE2\x80\xA6[cut]";
  EnvelopeCrashReporter& reporter = start();
  for (int i = 0; i < 10; ++i) reporter.addBreadcrumb({Level::info, huge, huge, std::nullopt});
  reporter.addBreadcrumb(breadcrumb("the newest"));
  Event event = eventWithMessage(huge);
  event.tags["category"] = huge;
  event.userId = huge;
  event.contexts["Context"] = {{"Description", huge}, {huge, "key"}};
  ASSERT_EQ(reporter.captureEvent(std::move(event)), CaptureResult::taken);
  ASSERT_TRUE(reporter.flush(test::kGenerousTimeout));

  const auto requests = transport_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_LT(requests[0].body.size(), 1024u * 1024u);
  const auto sent = test::readEnvelope(requests[0].body).event();
  EXPECT_TRUE(sent["message"]["formatted"] == cut);
  EXPECT_TRUE(sent["tags"]["category"] == cut);
  EXPECT_TRUE(sent["user"]["id"] == cut);
  EXPECT_TRUE(sent["contexts"]["Context"]["Description"] == cut);
  EXPECT_TRUE(sent["contexts"]["Context"].value(cut, "") == "key");
  const auto& breadcrumbs = sent["breadcrumbs"]["values"];
  ASSERT_EQ(breadcrumbs.size(), 11u);
  EXPECT_TRUE(breadcrumbs[0]["message"] == cut);
  EXPECT_TRUE(breadcrumbs[0]["category"] == cut);
  EXPECT_EQ(breadcrumbs[10]["message"], "the newest");
}

}  // namespace
}  // namespace tessary::platform::crash_report
