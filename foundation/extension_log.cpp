#include "foundation/extension_log.h"

#include "foundation/log_output.h"

namespace tessary::Log {

const LogChannel& ext() {
  static const LogChannel channel("Tessary FinderSync", "ext", Level::info, nullptr, LogOutput::shared());
  return channel;
}

}  // namespace tessary::Log
