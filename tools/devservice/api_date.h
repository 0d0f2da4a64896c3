#pragma once

#include <chrono>
#include <string>

namespace tessary::devservice {

// A date as the API writes it: "2023-05-01T12:34:56.789Z", always in UTC with milliseconds.
std::string formatApiDate(std::chrono::system_clock::time_point time);

}  // namespace tessary::devservice
