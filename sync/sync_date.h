#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/clock.h"

namespace tessary {

// The format of the dates the sync engine writes into store rows (`lastSyncDate`, a project's
// `apiLastUpdateDate`): "yyyy-MM-dd'T'HH:mm:ss.SSSZ" in the system's time zone, such as
// "2024-05-01T12:34:56.789+0200".
inline constexpr const char* kSyncDateFormat = "yyyy-MM-dd'T'HH:mm:ss.SSSZ";

// The date in that format, cut (not rounded) to the millisecond, so a written date is never later
// than the moment it stands for.
std::string formatSyncDate(Clock::WallTime date);

// The date that a text in that format names; none when the text does not match it exactly or
// names no real day and time.
std::optional<Clock::WallTime> parseSyncDate(std::string_view text);

}  // namespace tessary
