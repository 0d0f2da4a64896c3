// A name or body the server sent may be many megabytes; every value a log line carries is cut to
// 1 KiB with a marker before any backend formats it, and so is every value the crash-report sink
// gets.
#include <gtest/gtest.h>
#include <sys/uio.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log_channel.h"
#include "foundation/log_output.h"
#include "foundation/log_value_cut.h"
#include "foundation/stderr_log_backend.h"
#include "platform/log/capturing_log_backend.h"
#include "platform/log/journal_log_backend.h"

namespace tessary::platform::log {
namespace {

constexpr std::size_t kTwentyMegabytes = 20 * 1000 * 1000;
// 1016 bytes of the value and the 8 bytes of "…[cut]".
const std::string kCutMarker = "\xE2\x80\xA6[cut]";

std::string cutTo1016(char c) { return std::string(1016, c) + kCutMarker; }

// One backend as the process installs it, and the text of the one line it wrote.
struct BackendCase {
  std::string name;
  std::function<std::shared_ptr<LogBackend>()> make;
  std::function<std::string()> written;
};


// Puts `backend` in place of the process's log for one channel's line.
class InstalledBackend {
 public:
  explicit InstalledBackend(std::shared_ptr<LogBackend> backend)
      : previous_(LogOutput::shared().setBackend(std::move(backend))) {}
  ~InstalledBackend() { LogOutput::shared().setBackend(previous_); }

 private:
  std::shared_ptr<LogBackend> previous_;
};

std::vector<BackendCase> backendCases() {
  auto capture = std::make_shared<CapturingLogBackend>();
  auto journalFields = std::make_shared<std::vector<std::string>>();
  auto stream = std::shared_ptr<std::FILE>(std::tmpfile(), std::fclose);
  return {
      {"capturing", [capture] { return capture; },
       [capture] { return capture->entries().empty() ? "" : capture->entries().back().text; }},
      {"journal",
       [journalFields] {
         return std::make_shared<JournalLogBackend>(nullptr, [journalFields](const struct iovec* fields, int count) {
           for (int i = 0; i < count; ++i)
             journalFields->emplace_back(static_cast<const char*>(fields[i].iov_base), fields[i].iov_len);
           return 0;
         });
       },
       [journalFields] {
         for (const auto& field : *journalFields)
           if (field.starts_with("MESSAGE=")) return field.substr(8);
         return std::string();
       }},
      {"stderr", [stream] { return std::make_shared<StderrLogBackend>(stream.get()); },
       [stream] {
         std::fflush(stream.get());
         std::rewind(stream.get());
         std::string text;
         char buffer[65536];
         while (const auto read = std::fread(buffer, 1, sizeof(buffer), stream.get())) text.append(buffer, read);
         const std::string prefix = "Tessary App [sync] default: ";
         if (!text.starts_with(prefix) || !text.ends_with("\n")) return std::string("unexpected: ") + text.substr(0, 80);
         return text.substr(prefix.size(), text.size() - prefix.size() - 1);
       }},
  };
}

TEST(LogValueCutTest, EveryValueOfALineIsCutForEachBackend) {
  const std::string name(kTwentyMegabytes, 'n');
  const std::string message(kTwentyMegabytes, 'm');
  // The same name three times in one line, as a failed change logs it.
  const LogContext context{{"path", name},
                           {"bytes", LogContext::data(std::vector<std::uint8_t>(kTwentyMegabytes, 'b'))},
                           {"url", LogContext::url("https://host/" + std::string(kTwentyMegabytes, 'u') + "?q")}};
  const std::string expected = "[!] " + cutTo1016('m') + ": (path) " + cutTo1016('n') + " (bytes) " + cutTo1016('b') +
                               " (url) /" + std::string(1015, 'u') + kCutMarker + " ";
  for (const auto& backend : backendCases()) {
    SCOPED_TRACE(backend.name);
    std::vector<LogMessage> sunk;
    {
      InstalledBackend installed(backend.make());
      const LogChannel channel("Tessary App", "sync", Log::Level::info,
                               [&](const LogMessage& logMessage) { sunk.push_back(logMessage); },
                               LogOutput::shared());
      channel.notice(message, context);
    }
    const std::string line = backend.written();
    EXPECT_EQ(line.size(), expected.size());
    EXPECT_TRUE(line == expected) << line.substr(0, 200);
    // The crash-report sink gets the same cut values: its breadcrumb carries the line, its event
    // the message and the fields.
    ASSERT_EQ(sunk.size(), 1u);
    EXPECT_TRUE(sunk[0].formatted() == expected);
    EXPECT_TRUE(sunk[0].message == cutTo1016('m'));
    const auto fields = sunk[0].context->contextFields();
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_TRUE(fields[0].second == cutTo1016('n'));
    EXPECT_TRUE(fields[1].second == cutTo1016('b'));
  }
}

TEST(LogValueCutTest, CutsOnACharacterBoundaryAndKeepsShortValues) {
  struct Case {
    std::string value;
    std::string expected;
  };
  // "é" is two bytes: 1016 bytes would end inside the 509th, so 1015 are kept.
  std::string accents;
  for (int i = 0; i < 600; ++i) accents += "\xC3\xA9";
  std::string keptAccents;
  for (int i = 0; i < 508; ++i) keptAccents += "\xC3\xA9";
  const Case cases[] = {
      {std::string(1024, 'a'), std::string(1024, 'a')},
      {std::string(1025, 'a'), cutTo1016('a')},
      {accents, keptAccents + kCutMarker},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.size());
    EXPECT_EQ(cutLogValue(c.value), c.expected);
  }
}

TEST(LogValueCutTest, DataThatIsNotTextStaysUnrepresentable) {
  std::vector<std::uint8_t> bytes(kTwentyMegabytes, 'x');
  bytes.back() = 0xFF;
  auto capture = std::make_shared<CapturingLogBackend>();
  {
    InstalledBackend installed(capture);
    const LogChannel channel("Tessary App", "api", Log::Level::info, nullptr, LogOutput::shared());
    channel.info("API response", LogContext::data(std::move(bytes)));
  }
  ASSERT_EQ(capture->entries().size(), 1u);
  EXPECT_EQ(capture->entries()[0].text, "API response: <unrepresentable data>");
}

}  // namespace
}  // namespace tessary::platform::log
