#include "platform/log/journal_log_backend.h"

#include <sys/uio.h>
#include <syslog.h>
#include <systemd/sd-journal.h>

namespace tessary::platform::log {

JournalLogBackend::JournalLogBackend(std::shared_ptr<LogBackend> fallback, Sender sender)
    : fallback_(std::move(fallback)), sender_(std::move(sender)) {
  if (!sender_) {
    sender_ = [](const struct iovec* fields, int count) { return sd_journal_sendv(fields, count); };
  }
}

int JournalLogBackend::priority(Log::EntryType type) {
  using Log::EntryType;
  switch (type) {
    case EntryType::debug:
      return LOG_DEBUG;
    case EntryType::info:
      return LOG_INFO;
    case EntryType::defaultType:
      return LOG_NOTICE;
    case EntryType::error:
      return LOG_ERR;
  }
  return LOG_INFO;
}

std::vector<std::string> JournalLogBackend::fields(const LogEntry& entry) {
  return {
      "MESSAGE=" + entry.text,
      "PRIORITY=" + std::to_string(priority(entry.type)),
      "SYSLOG_IDENTIFIER=" + entry.subsystem,
      "TESSARY_CATEGORY=" + entry.category,
  };
}

void JournalLogBackend::write(const LogEntry& entry) noexcept {
  try {
    // Journal fields are length-delimited, so a message may hold newlines and any bytes.
    const auto texts = fields(entry);
    std::vector<struct iovec> vectors;
    vectors.reserve(texts.size());
    for (const auto& text : texts) {
      vectors.push_back({const_cast<char*>(text.data()), text.size()});
    }
    if (sender_(vectors.data(), static_cast<int>(vectors.size())) >= 0) {
      return;
    }
  } catch (...) {
  }
  if (fallback_) {
    fallback_->write(entry);
  }
}

}  // namespace tessary::platform::log
