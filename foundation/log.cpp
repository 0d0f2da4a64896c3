#include "foundation/log.h"

#include "foundation/crash_report_sink.h"
#include "foundation/log_output.h"

namespace tessary::Log {

namespace {
LogChannel makeAppChannel(const char* category) {
  // The crash-report sink drops debug lines.
  return LogChannel(kAppSubsystem, category, Level::info, crashReportSink, LogOutput::shared(), Level::info);
}
}  // namespace

const LogChannel& api() {
  static const LogChannel channel = makeAppChannel("api");
  return channel;
}

const LogChannel& application() {
  static const LogChannel channel = makeAppChannel("application");
  return channel;
}

const LogChannel& authentication() {
  static const LogChannel channel = makeAppChannel("authentication");
  return channel;
}

const LogChannel& coreData() {
  static const LogChannel channel = makeAppChannel("core data");
  return channel;
}

const LogChannel& sync() {
  static const LogChannel channel = makeAppChannel("sync");
  return channel;
}

const LogChannel& ui() {
  static const LogChannel channel = makeAppChannel("ui");
  return channel;
}

}  // namespace tessary::Log
