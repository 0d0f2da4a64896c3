#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessary::test {

// Runs a program to its end with the given environment added; answers "" when it exited with 0,
// else what went wrong.
std::string runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment = {});

// A real Nautilus on a virtual X screen (Xvfb) with a session bus of its own (dbus-run-session),
// showing one folder. Nautilus loads modules only from its built-in extension folder, so Nautilus
// runs in a mount namespace of its own in which `extensionFolder` is mounted over that folder:
// it loads our module and no other, and the system's folder is never touched.
class NautilusSession {
 public:
  struct Options {
    std::filesystem::path extensionFolder;     // mounted over `systemExtensionFolder`
    std::filesystem::path systemExtensionFolder;
    std::filesystem::path home;                // HOME; the XDG folders below it
    std::vector<std::filesystem::path> dataFolders;  // XDG_DATA_DIRS
    std::filesystem::path shownFolder;
    std::filesystem::path logFile;             // Nautilus's standard output and error
  };

  // Starts Xvfb and Nautilus. When the mount namespace cannot be made, `whyNot` says why and
  // nothing runs; any other failure to start is thrown.
  NautilusSession(const Options& options, std::string& whyNot);
  ~NautilusSession();
  NautilusSession(const NautilusSession&) = delete;
  NautilusSession& operator=(const NautilusSession&) = delete;

  bool running() const { return nautilus_ > 0; }

  // Writes the whole screen to `file` as a binary PPM; "" on success, else what went wrong.
  std::string screenshot(const std::filesystem::path& file) const;

 private:
  void stop();

  std::string display_;
  pid_t xvfb_ = -1;
  pid_t nautilus_ = -1;  // leads a process group of its own (the bus, Nautilus and its helpers)
};

}  // namespace tessary::test
