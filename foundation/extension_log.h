#pragma once

#include "foundation/log_channel.h"

namespace tessary::Log {

// The badge extension's only channel: subsystem "Tessary FinderSync", category "ext", no sink.
const LogChannel& ext();

}  // namespace tessary::Log
