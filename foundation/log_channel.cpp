#include "foundation/log_channel.h"

#include "foundation/log_output.h"
#include "foundation/log_value_cut.h"

namespace tessary {

LogChannel::LogChannel(std::string subsystem, std::string category, Log::Level minimumLevel,
                       Sink sink, const LogOutput& output, Log::Level sinkMinimumLevel)
    : subsystem_(std::move(subsystem)),
      category_(std::move(category)),
      minimumLevel_(minimumLevel),
      sink_(std::move(sink)),
      output_(output),
      sinkMinimumLevel_(sinkMinimumLevel) {}

bool LogChannel::takes(Log::Level level) const noexcept {
  return level >= minimumLevel_ || output_.observesBelowMinimum() || (sink_ && level >= sinkMinimumLevel_);
}

void LogChannel::log(Log::Level level, std::string_view message,
                     const LogContext* context) const noexcept {
  if (!takes(level)) return;
  try {
    // A name or body of many megabytes would go into the journal and the crash report whole: each
    // value is cut before anything formats it.
    LogMessage logMessage{level, category_, cutLogValue(message),
                          context ? std::optional<LogContext>(context->cutForLog()) : std::nullopt};
    if (level >= minimumLevel_) {
      output_.write({subsystem_, category_, Log::entryType(level), logMessage.formatted()});
    } else if (output_.observesBelowMinimum()) {
      output_.writeBelowMinimum({subsystem_, category_, Log::entryType(level), logMessage.formatted()});
    }
    if (sink_ && level >= sinkMinimumLevel_) sink_(logMessage);
  } catch (...) {
    // Out of memory while logging: the line is lost, the caller goes on.
  }
}

}  // namespace tessary
