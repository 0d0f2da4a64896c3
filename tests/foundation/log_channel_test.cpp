/*
 * Checks how LogChannel formats a message at each level, which entry type each level is written
 * with, which lines reach the sink and which reach the log output, and the app and extension
 * channels. ScopedLogCapture records both the written entries and the lines that fall below a
 * channel's minimum. Whether debug lines are taken at all depends on the below-minimum observer of
 * LogOutput::shared(), which a capture being active turns on.
 */
#include "foundation/log_channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/extension_log.h"
#include "foundation/log.h"
#include "foundation/log_output.h"
#include "platform/log/capturing_log_backend.h"
#include "tests/support/log_capture.h"

namespace tessary {
namespace {

using Log::EntryType;

// One row per case: the level called, an optional context, the line expected from formatted(), and
// the entry type it must be written with.
struct LevelCase {
  Log::Level level;
  std::optional<LogContext> context;
  std::string expectedLine;
  EntryType expectedType;
};

class ChannelLevelTest : public testing::TestWithParam<LevelCase> {};

TEST_P(ChannelLevelTest, WritesFormattedLineWithEntryTypeAndHandsMessageToSink) {
  const auto& c = GetParam();
  test::ScopedLogCapture capture;
  std::vector<LogMessage> sunk;
  // The fourth argument is the sink; in this test it receives every message whatever its level,
  // while the output writes info and above only.
  const LogChannel channel("Tessary App", "sync", Log::Level::info,
                           [&](const LogMessage& message) { sunk.push_back(message); }, LogOutput::shared());

  // Calls the method of the case's level, with or without the context, so both overloads are
  // exercised across the cases.
  switch (c.level) {
    case Log::Level::debug:
      c.context ? channel.debug("Full sync started", *c.context) : channel.debug("Full sync started");
      break;
    case Log::Level::info:
      c.context ? channel.info("Full sync started", *c.context) : channel.info("Full sync started");
      break;
    case Log::Level::notice:
      c.context ? channel.notice("Full sync started", *c.context) : channel.notice("Full sync started");
      break;
    case Log::Level::warning:
      c.context ? channel.warning("Full sync started", *c.context) : channel.warning("Full sync started");
      break;
    case Log::Level::error:
      c.context ? channel.error("Full sync started", *c.context) : channel.error("Full sync started");
      break;
  }

  // Even debug, below the info minimum, reaches the sink while a capture is active.
  ASSERT_EQ(sunk.size(), 1u) << "every level reaches the sink";
  EXPECT_EQ(sunk[0].level, c.level);
  EXPECT_EQ(sunk[0].category, "sync");
  EXPECT_EQ(sunk[0].message, "Full sync started");
  EXPECT_EQ(sunk[0].formatted(), c.expectedLine);

  const auto entries = capture.log().entries();
  // A debug line makes no entry, but the capture still sees it among the below-minimum lines.
  if (c.level == Log::Level::debug) {
    EXPECT_TRUE(entries.empty()) << "debug is below the channel's minimum";
    EXPECT_TRUE(capture.belowMinimum().contains(c.expectedLine)) << "yet a test can watch it";
    return;
  }
  EXPECT_TRUE(capture.belowMinimum().entries().empty());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].subsystem, "Tessary App");
  EXPECT_EQ(entries[0].category, "sync");
  EXPECT_EQ(entries[0].type, c.expectedType);
  EXPECT_EQ(entries[0].text, c.expectedLine);
}

// The prefix grows with severity: none for debug and info, "[!]" for notice, "[!!]" for warning
// and "[!!!]" for error. A context adds ": " and its description even when that description is
// empty. Notice is written with the default type, and warning shares the error type.
INSTANTIATE_TEST_SUITE_P(
    Levels, ChannelLevelTest,
    testing::Values(
        LevelCase{Log::Level::debug, std::nullopt, "Full sync started", EntryType::debug},
        LevelCase{Log::Level::info, std::nullopt, "Full sync started", EntryType::info},
        LevelCase{Log::Level::info, LogContext("x"), "Full sync started: x", EntryType::info},
        LevelCase{Log::Level::notice, LogContext("abc"), "[!] Full sync started: abc", EntryType::defaultType},
        LevelCase{Log::Level::warning, std::nullopt, "[!!] Full sync started", EntryType::error},
        LevelCase{Log::Level::error, std::nullopt, "[!!!] Full sync started", EntryType::error},
        LevelCase{Log::Level::error, LogContext(LogContext::Dictionary{}), "[!!!] Full sync started: ",
                  EntryType::error},
        LevelCase{Log::Level::notice, LogContext(std::string()), "[!] Full sync started: ",
                  EntryType::defaultType}));

TEST(LogLevelTest, LevelsAreOrderedByRawValue) {
  EXPECT_LT(Log::Level::debug, Log::Level::info);
  EXPECT_LT(Log::Level::info, Log::Level::notice);
  EXPECT_LT(Log::Level::notice, Log::Level::warning);
  EXPECT_LT(Log::Level::warning, Log::Level::error);
  EXPECT_EQ(static_cast<int>(Log::Level::error), 4);
}

TEST(LogChannelsTest, AppChannelsWriteUnderTheAppSubsystemWithTheirCategories) {
  test::ScopedLogCapture capture;
  const std::vector<std::pair<const LogChannel*, std::string>> channels = {
      {&Log::api(), "api"},           {&Log::application(), "application"},
      {&Log::authentication(), "authentication"}, {&Log::coreData(), "core data"},
      {&Log::sync(), "sync"},         {&Log::ui(), "ui"},
  };
  // Each channel writes one info and one debug line; only the info lines become entries, so there
  // is one entry per channel, in table order.
  for (const auto& [channel, category] : channels) {
    channel->info("hello");
    channel->debug("dropped");
  }
  const auto entries = capture.log().entries();
  ASSERT_EQ(entries.size(), channels.size());
  for (std::size_t i = 0; i < channels.size(); ++i) {
    EXPECT_EQ(entries[i].subsystem, "Tessary App");
    EXPECT_EQ(entries[i].category, channels[i].second);
    EXPECT_EQ(entries[i].text, "hello");
  }
}

TEST(LogChannelsTest, ExtensionChannelHasItsOwnSubsystemAndNoSink) {
  test::ScopedLogCapture capture;
  EXPECT_EQ(Log::ext().minimumLevel(), Log::Level::info);
  // The URL context is written as its path only, as "/s/a.txt".
  Log::ext().notice("unknown status for url", LogContext::url("file:///s/a.txt"));
  // Debug is below the extension channel's info minimum, so it makes no entry.
  Log::ext().debug("setting badge for url");
  const auto entries = capture.log().entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].subsystem, "Tessary FinderSync");
  EXPECT_EQ(entries[0].category, "ext");
  EXPECT_EQ(entries[0].text, "[!] unknown status for url: /s/a.txt");
}

TEST(LogChannelsTest, ALineBelowEveryMinimumGoesNowhereUnlessATestWatches) {
  std::vector<LogMessage> sunk;
  // The sixth argument, info, keeps debug lines out of the sink even while a capture is active, as
  // the check at the end shows.
  const LogChannel channel("Tessary App", "api", Log::Level::info,
                           [&](const LogMessage& message) { sunk.push_back(message); }, LogOutput::shared(),
                           Log::Level::info);
  // With the observer cleared and the earlier one kept, nothing watches below-minimum lines, so
  // takes(debug) is false and the debug call is dropped; the observer is put back before the
  // capture below.
  const auto previous = LogOutput::shared().setBelowMinimumObserver(nullptr);
  EXPECT_FALSE(channel.takes(Log::Level::debug));
  EXPECT_TRUE(channel.takes(Log::Level::info));
  EXPECT_FALSE(Log::api().takes(Log::Level::debug)) << "the crash-report sink drops debug lines";
  channel.debug("API response");
  LogOutput::shared().setBelowMinimumObserver(previous);
  EXPECT_TRUE(sunk.empty());

  // Once a capture is active, takes(debug) becomes true for this channel and for Log::api().
  test::ScopedLogCapture capture;
  EXPECT_TRUE(channel.takes(Log::Level::debug));
  EXPECT_TRUE(Log::api().takes(Log::Level::debug));
  channel.debug("API response");
  channel.info("API request");
  EXPECT_TRUE(capture.belowMinimum().contains("API response"));
  ASSERT_EQ(sunk.size(), 1u) << "the sink takes info and above only";
  EXPECT_EQ(sunk[0].message, "API request");
}

TEST(LogChannelsTest, FailingSinkDoesNotFailTheCaller) {
  test::ScopedLogCapture capture;
  const LogChannel channel("Tessary App", "ui", Log::Level::info,
                           [](const LogMessage&) { throw std::runtime_error("sink broke"); },
                           LogOutput::shared());
  // The sink's exception stays inside the channel, and the line is still written to the output.
  EXPECT_NO_THROW(channel.error("boom"));
  EXPECT_TRUE(capture.log().contains("[!!!] boom"));
}

}  // namespace
}  // namespace tessary
