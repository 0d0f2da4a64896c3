#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log_backend.h"

struct iovec;

namespace tessary::platform::log {

// Writes each line to the systemd journal: MESSAGE, PRIORITY from the entry type, the subsystem as
// SYSLOG_IDENTIFIER and the category in TESSARY_CATEGORY. A line the journal refuses goes to the
// fallback instead.
class JournalLogBackend : public LogBackend {
 public:
  // Returns 0 on success or a negative errno, like sd_journal_sendv.
  using Sender = std::function<int(const struct iovec* fields, int count)>;

  explicit JournalLogBackend(std::shared_ptr<LogBackend> fallback, Sender sender = {});

  void write(const LogEntry& entry) noexcept override;

  // The journal fields of one entry, "NAME=value" each.
  static std::vector<std::string> fields(const LogEntry& entry);
  // syslog priority of an entry type.
  static int priority(Log::EntryType type);

 private:
  std::shared_ptr<LogBackend> fallback_;
  Sender sender_;
};

}  // namespace tessary::platform::log
