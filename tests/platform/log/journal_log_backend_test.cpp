#include "platform/log/journal_log_backend.h"

#include <gtest/gtest.h>
#include <sys/uio.h>
#include <syslog.h>

#include "platform/log/capturing_log_backend.h"

namespace tessary::platform::log {
namespace {

using tessary::Log::EntryType;

TEST(JournalLogBackendTest, SendsMessagePrioritySubsystemAndCategoryFields) {
  struct Case {
    EntryType type;
    int priority;
  };
  for (const auto& c : {Case{EntryType::debug, LOG_DEBUG}, Case{EntryType::info, LOG_INFO},
                        Case{EntryType::defaultType, LOG_NOTICE}, Case{EntryType::error, LOG_ERR}}) {
    std::vector<std::string> sent;
    JournalLogBackend backend(nullptr, [&](const struct iovec* fields, int count) {
      for (int i = 0; i < count; ++i) {
        sent.emplace_back(static_cast<const char*>(fields[i].iov_base), fields[i].iov_len);
      }
      return 0;
    });
    backend.write({"Tessary App", "core data", c.type, "[!!] line one\nline two"});
    EXPECT_EQ(sent, (std::vector<std::string>{"MESSAGE=[!!] line one\nline two",
                                              "PRIORITY=" + std::to_string(c.priority),
                                              "SYSLOG_IDENTIFIER=Tessary App", "TESSARY_CATEGORY=core data"}));
  }
}

TEST(JournalLogBackendTest, RefusedLineGoesToTheFallback) {
  auto fallback = std::make_shared<CapturingLogBackend>();
  JournalLogBackend backend(fallback, [](const struct iovec*, int) { return -ECONNREFUSED; });
  backend.write({"Tessary App", "sync", EntryType::info, "Full sync started"});
  ASSERT_EQ(fallback->entries().size(), 1u);
  EXPECT_EQ(fallback->entries()[0].text, "Full sync started");
  EXPECT_EQ(fallback->entries()[0].category, "sync");
}

}  // namespace
}  // namespace tessary::platform::log
