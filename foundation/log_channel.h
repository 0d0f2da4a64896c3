#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "foundation/log_context.h"
#include "foundation/log_level.h"
#include "foundation/log_message.h"

namespace tessary {

class LogOutput;

// One log category of one subsystem. Lines at or above the minimum level go to the system log;
// every message at or above the sink's minimum level goes to the sink when there is one.
class LogChannel {
 public:
  using Sink = std::function<void(const LogMessage&)>;

  LogChannel(std::string subsystem, std::string category, Log::Level minimumLevel, Sink sink,
             const LogOutput& output, Log::Level sinkMinimumLevel = Log::Level::debug);

  // Whether a line of `level` goes anywhere (the system log, a test's observer, the sink): a caller
  // whose context is costly to build (a whole answer body) builds it only then.
  bool takes(Log::Level level) const noexcept;

  void debug(std::string_view message) const { log(Log::Level::debug, message, nullptr); }
  void debug(std::string_view message, const LogContext& context) const { log(Log::Level::debug, message, &context); }
  void info(std::string_view message) const { log(Log::Level::info, message, nullptr); }
  void info(std::string_view message, const LogContext& context) const { log(Log::Level::info, message, &context); }
  void notice(std::string_view message) const { log(Log::Level::notice, message, nullptr); }
  void notice(std::string_view message, const LogContext& context) const { log(Log::Level::notice, message, &context); }
  void warning(std::string_view message) const { log(Log::Level::warning, message, nullptr); }
  void warning(std::string_view message, const LogContext& context) const { log(Log::Level::warning, message, &context); }
  void error(std::string_view message) const { log(Log::Level::error, message, nullptr); }
  void error(std::string_view message, const LogContext& context) const { log(Log::Level::error, message, &context); }

  const std::string& subsystem() const { return subsystem_; }
  const std::string& category() const { return category_; }
  Log::Level minimumLevel() const { return minimumLevel_; }

 private:
  // Never throws: logging must not fail its caller.
  void log(Log::Level level, std::string_view message, const LogContext* context) const noexcept;

  std::string subsystem_;
  std::string category_;
  Log::Level minimumLevel_;
  Sink sink_;
  const LogOutput& output_;
  Log::Level sinkMinimumLevel_;
};

}  // namespace tessary
