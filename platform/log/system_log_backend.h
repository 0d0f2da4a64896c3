#pragma once

#include <memory>

#include "foundation/log_backend.h"

namespace tessary::platform::log {

// The journal when the journal's socket is reachable, else standard error. The app's and the
// badge extension's entry points install it with LogOutput::shared().setBackend(...).
std::shared_ptr<LogBackend> makeSystemLogBackend();

}  // namespace tessary::platform::log
