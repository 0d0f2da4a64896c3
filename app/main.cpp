// tessary: the tray application. A second start hands its request (open the main window, or a
// sign-in callback URL from the desktop) to the running instance and exits.
#include <unistd.h>

#include <QApplication>
#include <QIcon>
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

int main(int argc, char** argv) {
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
