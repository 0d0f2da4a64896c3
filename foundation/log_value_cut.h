#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessary {

// A value a log line or a crash report carries is at most this long: a name or a body the server
// sent may be many megabytes, and the journal and the crash-report service take every byte of it.
inline constexpr std::size_t kLogValueLimit = 1024;
// What ends a value that was cut.
inline constexpr std::string_view kLogCutMarker = "\xE2\x80\xA6[cut]";

// The longest start of `text` within `maxBytes` bytes that does not end inside a UTF-8 character.
std::string_view utf8Start(std::string_view text, std::size_t maxBytes);

// `text` whole when it is within kLogValueLimit bytes; else its start and kLogCutMarker, within
// kLogValueLimit bytes in all.
std::string cutLogValue(std::string_view text);

}  // namespace tessary
