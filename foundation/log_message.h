#pragma once

#include <optional>
#include <string>

#include "foundation/log_context.h"
#include "foundation/log_level.h"

namespace tessary {

// What a channel hands to its sink.
struct LogMessage {
  Log::Level level;
  std::string category;
  std::string message;
  std::optional<LogContext> context;

  // The log line: the level's prefix, the message and, when a context is present (even one with
  // an empty description), ": " and the context's description.
  std::string formatted() const;
};

}  // namespace tessary
