#include "foundation/log_message.h"

namespace tessary {

namespace Log {

std::string_view linePrefix(Level level) {
  switch (level) {
    case Level::debug:
    case Level::info:
      return "";
    case Level::notice:
      return "[!] ";
    case Level::warning:
      return "[!!] ";
    case Level::error:
      return "[!!!] ";
  }
  return "";
}

EntryType entryType(Level level) {
  switch (level) {
    case Level::debug:
      return EntryType::debug;
    case Level::info:
      return EntryType::info;
    case Level::notice:
      return EntryType::defaultType;
    case Level::warning:
    case Level::error:
      return EntryType::error;
  }
  return EntryType::info;
}

}  // namespace Log

std::string LogMessage::formatted() const {
  std::string line(Log::linePrefix(level));
  line += message;
  if (context) {
    line += ": ";
    line += context->contextDescription();
  }
  return line;
}

}  // namespace tessary
