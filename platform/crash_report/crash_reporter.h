#pragma once

#include "foundation/crash_reporter.h"

namespace tessary::platform::crash_report {

// The client implements foundation's crash-reporter interface and speaks its vocabulary.
using tessary::crash_report::Attachment;
using tessary::crash_report::Breadcrumb;
using tessary::crash_report::CaptureResult;
using tessary::crash_report::CrashReporter;
using tessary::crash_report::Event;
using tessary::crash_report::Level;

// The level's name in the crash-report service's protocol ("info", "warning", ...).
const char* levelName(Level level);

}  // namespace tessary::platform::crash_report
