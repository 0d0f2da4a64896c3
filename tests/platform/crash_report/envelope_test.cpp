#include "platform/crash_report/envelope.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "tests/platform/crash_report/envelope_reader.h"

namespace tessary::platform::crash_report {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;
using test::readEnvelope;
using ::testing::MatchesRegex;

system_clock::time_point at(std::int64_t millisecondsSinceEpoch) {
  return system_clock::time_point(milliseconds(millisecondsSinceEpoch));
}

Dsn testDsn() { return *Dsn::parse("https://publickey@crash.example.com/42"); }

// An envelope of a record: a fixed header followed by the record's items.
test::ReadEnvelope envelopeOf(const EventRecord& record) {
  return readEnvelope(envelopeHeader(record.eventId, testDsn(), record.release, at(0)) +
                      envelopeItems(record));
}

EventRecord minimalRecord() {
  EventRecord record;
  record.eventId = "0123456789abcdef0123456789abcdef";
  record.timestamp = at(1'700'000'000'123);
  record.environment = "production";
  record.release = "1.2.3";
  record.event.level = Level::warning;
  record.event.message = "sync stopped";
  return record;
}

TEST(EnvelopeTest, EventIdsAreFreshThirtyTwoDigitLowerCaseHex) {
  std::set<std::string> ids;
  for (int i = 0; i < 64; ++i) {
    const std::string id = newEventId();
    EXPECT_THAT(id, MatchesRegex("[0-9a-f]{32}"));
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 64u);
}

TEST(EnvelopeTest, TimestampsAreRfc3339UtcWithMilliseconds) {
  const struct {
    system_clock::time_point time;
    const char* text;
  } cases[] = {
      {at(0), "1970-01-01T00:00:00.000Z"},
      {at(1'700'000'000'123), "2023-11-14T22:13:20.123Z"},
      {at(951'782'400'007), "2000-02-29T00:00:00.007Z"},
      {at(1'700'000'000'123) + std::chrono::microseconds(999), "2023-11-14T22:13:20.123Z"},
      {at(-1), "1969-12-31T23:59:59.999Z"},
  };
  for (const auto& expected : cases) EXPECT_EQ(formatTimestamp(expected.time), expected.text);
}

TEST(EnvelopeTest, LevelNamesAreTheServicesVocabulary) {
  const struct {
    Level level;
    const char* name;
  } cases[] = {{Level::debug, "debug"},
               {Level::info, "info"},
               {Level::warning, "warning"},
               {Level::error, "error"},
               {Level::fatal, "fatal"}};
  for (const auto& expected : cases) EXPECT_STREQ(levelName(expected.level), expected.name);
}

TEST(EnvelopeTest, HeaderIsOneJsonLineNamingTheEventDsnTimeAndClient) {
  const std::string header = envelopeHeader("0123456789abcdef0123456789abcdef", testDsn(), "1.2.3",
                                            at(1'700'000'000'123));
  ASSERT_TRUE(header.ends_with('\n'));
  EXPECT_EQ(header.find('\n'), header.size() - 1);
  const auto json = nlohmann::json::parse(header);
  EXPECT_EQ(json["event_id"], "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(json["dsn"], "https://publickey@crash.example.com/42");
  EXPECT_EQ(json["sent_at"], "2023-11-14T22:13:20.123Z");
  EXPECT_EQ(json["sdk"], (nlohmann::json{{"name", "tessary"}, {"version", "1.2.3"}}));
}

TEST(EnvelopeTest, EventWithoutUserOrContextsLeavesThemOut) {
  const auto event = envelopeOf(minimalRecord()).event();
  EXPECT_EQ(event["event_id"], "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(event["timestamp"], "2023-11-14T22:13:20.123Z");
  EXPECT_EQ(event["platform"], "native");
  EXPECT_EQ(event["level"], "warning");
  EXPECT_EQ(event["message"], (nlohmann::json{{"formatted", "sync stopped"}}));
  EXPECT_EQ(event["environment"], "production");
  EXPECT_EQ(event["release"], "1.2.3");
  EXPECT_EQ(event["tags"], nlohmann::json::object());
  EXPECT_FALSE(event.contains("user"));
  EXPECT_FALSE(event.contains("contexts"));
  EXPECT_EQ(event["breadcrumbs"], (nlohmann::json{{"values", nlohmann::json::array()}}));
}

TEST(EnvelopeTest, EventCarriesTagsUserContextsAndBreadcrumbs) {
  EventRecord record = minimalRecord();
  record.event.tags = {{"component", "sync"}, {"os", "debian"}};
  record.event.userId = "user-7";
  record.event.contexts = {{"app", {{"build", "debug"}}}, {"device", {{"arch", "x86_64"}}}};
  record.breadcrumbs = {{Level::info, "started", "app", at(1'000)},
                        {Level::error, "upload failed", "sync", std::nullopt}};

  const auto event = envelopeOf(record).event();
  EXPECT_EQ(event["tags"], (nlohmann::json{{"component", "sync"}, {"os", "debian"}}));
  EXPECT_EQ(event["user"], (nlohmann::json{{"id", "user-7"}}));
  EXPECT_EQ(event["contexts"], (nlohmann::json{{"app", {{"build", "debug"}}},
                                               {"device", {{"arch", "x86_64"}}}}));
  const nlohmann::json expectedBreadcrumbs = nlohmann::json::array(
      {{{"timestamp", "1970-01-01T00:00:01.000Z"},
        {"level", "info"},
        {"message", "started"},
        {"category", "app"}},
       // Without its own time a breadcrumb takes the event's.
       {{"timestamp", "2023-11-14T22:13:20.123Z"},
        {"level", "error"},
        {"message", "upload failed"},
        {"category", "sync"}}});
  EXPECT_EQ(event["breadcrumbs"]["values"], expectedBreadcrumbs);
}

TEST(EnvelopeTest, AttachmentsFollowTheEventWithTheirExactBytes) {
  EventRecord record = minimalRecord();
  // Newlines, a NUL, a byte that is not UTF-8 and what looks like an item header.
  static constexpr char kBytes[] = "line one\nline two\n\0\xff{\"type\":\"event\"}\n";
  const std::string binary(kBytes, sizeof kBytes - 1);
  record.event.attachments = {
      {"sync.log", "text/plain", std::vector<std::uint8_t>(binary.begin(), binary.end())},
      {"empty.bin", "", {}},
  };

  const auto envelope = envelopeOf(record);
  ASSERT_EQ(envelope.items.size(), 3u);
  EXPECT_EQ(envelope.items[0].header["type"], "event");
  EXPECT_EQ(envelope.items[1].header,
            (nlohmann::json{{"type", "attachment"},
                            {"length", binary.size()},
                            {"filename", "sync.log"},
                            {"content_type", "text/plain"}}));
  EXPECT_EQ(envelope.items[1].payload, binary);
  EXPECT_EQ(envelope.items[2].header["filename"], "empty.bin");
  EXPECT_EQ(envelope.items[2].header["content_type"], "application/octet-stream");
  EXPECT_EQ(envelope.items[2].payload, "");
}

TEST(EnvelopeTest, TextThatIsNotUtf8IsReplacedRatherThanLosingTheEvent) {
  EventRecord record = minimalRecord();
  record.event.message = "cannot open \xff\xfe.png";
  record.event.tags = {{"file", "\xc3"}};
  record.breadcrumbs = {{Level::info, "read \x80", "fs", at(0)}};
  record.event.attachments = {{"bad\xff.txt", "text/plain", {'x'}}};

  const auto envelope = envelopeOf(record);
  const auto event = envelope.event();
  EXPECT_EQ(event["message"]["formatted"], "cannot open \uFFFD\uFFFD.png");
  EXPECT_EQ(event["tags"]["file"], "\uFFFD");
  EXPECT_EQ(event["breadcrumbs"]["values"][0]["message"], "read \uFFFD");
  EXPECT_EQ(envelope.itemsOfType("attachment").at(0).header["filename"], "bad\uFFFD.txt");
}

}  // namespace
}  // namespace tessary::platform::crash_report

namespace tessary::platform::crash_report {
namespace {

// Values that escape to six bytes each in JSON ("\u0001"), so that even values cut to 1 KiB add up
// past 1 MiB: the oldest breadcrumbs go first, then the contexts; what is left is a valid envelope
// under 1 MiB with the newest breadcrumbs in their order.
TEST(EnvelopeTest, AnEventOverOneMebibyteDropsItsOldestBreadcrumbsThenItsContexts) {
  const std::string controls(1000, '\x01');
  struct Case {
    std::string name;
    std::size_t breadcrumbs;
    std::size_t contextFields;
    bool keepsContexts;
  };
  const Case cases[] = {
      {"many breadcrumbs", 2000, 3, true},
      {"many context fields", 100, 2000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EventRecord record = minimalRecord();
    for (std::size_t i = 0; i < c.breadcrumbs; ++i)
      record.breadcrumbs.push_back({Level::info, std::to_string(i) + controls, "sync", at(0)});
    for (std::size_t i = 0; i < c.contextFields; ++i)
      record.event.contexts["Context"][std::to_string(i)] = controls;
    const std::string envelope = envelopeHeader(record.eventId, testDsn(), record.release, at(0)) + envelopeItems(record);
    EXPECT_LT(envelope.size(), 1024u * 1024u);
    const auto event = readEnvelope(envelope).event();
    EXPECT_EQ(event["message"]["formatted"], "sync stopped");
    EXPECT_EQ(event.contains("contexts"), c.keepsContexts);
    const auto& breadcrumbs = event["breadcrumbs"]["values"];
    ASSERT_GT(breadcrumbs.size(), 10u);
    // The newest, in order, up to the last one.
    const std::size_t first = c.breadcrumbs - breadcrumbs.size();
    for (std::size_t i = 0; i < breadcrumbs.size(); ++i)
      EXPECT_EQ(breadcrumbs[i]["message"], std::to_string(first + i) + controls);
  }
}

}  // namespace
}  // namespace tessary::platform::crash_report
