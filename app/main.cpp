// tessary: the tray application. A second start hands its request (open the main window, or a
// sign-in callback URL from the desktop) to the running instance and exits.
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <cassert>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/single_instance.h"
#include "app/tessary_app.h"
#include "foundation/build_settings.h"
#include "foundation/log_output.h"
#include "platform/log/system_log_backend.h"
#include "platform/memory/malloc_arenas.h"
#include "platform/memory/malloc_thresholds.h"

namespace {

// The malloc arenas the process may have. The work that allocates in bulk runs one pass at a time:
// the pass's thread with its transfers (at most four at once) and the short bursts of the listing
// and hashing threads; the main thread (which keeps the main arena), Qt's, libcurl's and the timers'
// threads allocate little. Four arenas keep those threads from queueing much on one arena's lock,
// where glibc's default (eight per core) lets every thread that ever ran keep a heap of its own,
// each at the high-water mark of what it once held.
constexpr int kMallocArenas = 4;

}  // namespace

int main(int argc, char** argv) {
  // First of all: arenas made before the bound stay, and Qt, curl and the task runner all start
  // threads.
  if (!tessary::platform::memory::boundMallocArenas(kMallocArenas)) {
    std::cerr << "tessary: malloc arenas were bounded after another thread had started\n";
    assert(false && "boundMallocArenas must come before anything starts a thread");
  }
  // Else the first large block freed lets every thread arena keep a free top of up to 64 MiB.
  tessary::platform::memory::fixMallocThresholds();
  // The icons are compiled into the app's static library.
  Q_INIT_RESOURCE(tessary);
  using namespace tessary;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const auto urls = app::callbackUrlsIn(arguments, build::kBundleId);
  std::filesystem::path socket;
  try {
    socket = app::instanceSocketPath(build::kBundleId);
  } catch (const app::InstanceFolderError& error) {
    std::cerr << "tessary: " << error.what() << "\n";
    return 1;
  }

  std::vector<std::string> request;
  if (urls.empty()) request.push_back(app::instance_messages::kShow);
  for (const auto& url : urls) request.push_back(app::instance_messages::kOpenPrefix + url);
  switch (app::forwardToRunningInstance(socket, request)) {
    case app::ForwardResult::delivered:
      return 0;
    case app::ForwardResult::refused:
      std::cerr << "tessary: an instance is running but did not take the request\n";
      return 1;
    case app::ForwardResult::noInstance:
      break;
  }

  LogOutput::shared().setBackend(platform::log::makeSystemLogBackend());
  QApplication application(argc, argv);
  QApplication::setApplicationName("Tessary");
  QApplication::setApplicationDisplayName("Tessary");
  QApplication::setDesktopFileName(build::kBundleId);
  QApplication::setWindowIcon(QIcon(":/icons/tessary.svg"));
  // A tray application: closing its last window does not end it.
  QApplication::setQuitOnLastWindowClosed(false);

  int status = 0;
  {
    app::TessaryApp tessary(socket);
    if (!tessary.launch(urls)) {
      std::cerr << "tessary: another instance took the instance socket " << socket << "\n";
      return 1;
    }
    status = QApplication::exec();
    tessary.flushServices();
    // Quitting neither pauses syncing nor waits for a running pass: the process ends here, with
    // the work of other threads where it is.
    std::fflush(nullptr);
    ::_exit(status);
  }
}
