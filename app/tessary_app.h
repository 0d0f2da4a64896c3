#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tessary::app {

// The running application: every process-wide object of the app, made in launch order and kept for
// the process's life. Made on the main thread after the QApplication.
class TessaryApp {
 public:
  explicit TessaryApp(std::filesystem::path instanceSocket);
  ~TessaryApp();

  // The launch: the crash-report and analytics clients, the tray menu, the restore task; the main
  // window at once where the desktop has no tray; then the URLs the process was started with.
  // False when another instance holds the socket.
  bool launch(const std::vector<std::string>& urls);

  // Hands what is still queued to the analytics and crash-report services, for a short while.
  void flushServices();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// The arguments that are callback URLs of the app's own scheme.
std::vector<std::string> callbackUrlsIn(const std::vector<std::string>& arguments, const std::string& bundleId);

}  // namespace tessary::app
