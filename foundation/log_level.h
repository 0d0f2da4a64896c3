#pragma once

#include <string_view>

#include "foundation/log_backend.h"

namespace tessary::Log {

// Ordered by raw value.
enum class Level : int { debug = 0, info = 1, notice = 2, warning = 3, error = 4 };

// The text put before a message at this level: "", "[!] ", "[!!] ", "[!!!] ".
std::string_view linePrefix(Level level);

// The system-log entry type of a level: debug, info, default, error.
EntryType entryType(Level level);

}  // namespace tessary::Log
