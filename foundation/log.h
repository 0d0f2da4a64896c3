#pragma once

#include "foundation/log_channel.h"

namespace tessary::Log {

// The app's channels: subsystem "Tessary App", minimum level info, the crash-report sink.
const LogChannel& api();
const LogChannel& application();
const LogChannel& authentication();
const LogChannel& coreData();
const LogChannel& sync();
const LogChannel& ui();

inline constexpr const char* kAppSubsystem = "Tessary App";

}  // namespace tessary::Log
