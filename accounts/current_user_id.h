#pragma once

#include <optional>
#include <string>

namespace tessary {

// The current user's id, if anybody is signed in: what crash reports name as their user. The app
// installs it with CrashReportSink::shared().setUserIdProvider(currentUserId).
std::optional<std::string> currentUserId();

}  // namespace tessary
