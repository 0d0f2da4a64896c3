#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/app_group_defaults.h"
#include "tests/e2e/child_process.h"
#include "tests/support/temporary_folder.h"

namespace tessary::e2e {

// One user's desktop for the real app: private HOME and XDG folders, the session bus, the keyring
// and the display of the test's session, and the app started and stopped in it.
class AppSession {
 public:
  AppSession();
  ~AppSession();

  // Signs the user in as a completed sign-in would (tessary-e2e-sign-in); false when it failed.
  bool signIn();
  // How the app meets file modes. Root passes over them, so a test run as root that needs a folder
  // the app cannot read starts it with `obeyed`: without the capabilities that let root read and
  // write whatever the modes say, as a user's app runs (its own files are root's and stay usable).
  enum class FileModes { asTheTestRuns, obeyed };
  // Starts the app; it restores the signed-in user and starts syncing.
  void startApp(FileModes fileModes = FileModes::asTheTestRuns);
  // Programs the app finds before the system's on its PATH from its next start on: stand-ins for
  // the desktop's tools (xdg-open).
  void putProgramsFirst(const std::filesystem::path& folder) { programsFirst_ = folder; }
  // Starts the program once more with `arguments` and waits for it to end, as the desktop's handler
  // of the sign-in callback's scheme does; true when it handed them to the running app (status 0).
  bool startAgainWith(const std::vector<std::string>& arguments);
  // Ends the app with `signal` (SIGKILL: a crash); nothing when it is not running.
  void stopApp(int signal);
  bool appRunning();
  // The running app's process id; -1 when it was not started or has been stopped.
  pid_t appPid() const { return app_ ? app_->pid() : -1; }
  // Waits for the app to end by itself (a Quit from its menu); false when it still runs after a
  // generous bound.
  bool waitForAppExit();
  // How the app ended the last time it ended by itself (a waitpid status); nullopt before that.
  std::optional<int> exitStatus() const { return exitStatus_; }
  // How many times the app was started.
  int launches() const { return launches_; }

  const std::filesystem::path& home() const { return home_; }
  // Holds the home, the XDG folders and the programs' output.
  const std::filesystem::path& workFolder() const { return folder_.path(); }
  std::filesystem::path syncFolder() const { return home_ / "Tessary"; }
  DefaultsRoots roots() const;
  // How many sync passes the app finished since its last launch ("Full sync completed" lines).
  std::size_t passesCompleted() const;
  // How many it started ("Full sync started" lines, logged before the debounce wait).
  std::size_t passesStarted() const;
  // Every pass it started since its last launch has completed, and at least `atLeast` did.
  bool idle(std::size_t atLeast = 0) const;
  // What the app wrote since its last launch.
  std::string outputSinceLaunch() const;
  // The app's output over all its runs, for a failure message.
  std::string appOutput() const;

 private:
  Environment environment() const;
  // How many lines of the last launch's output hold `text`.
  std::size_t linesSinceLaunch(const std::string& text) const;

  test::TemporaryFolder folder_;
  std::filesystem::path home_;
  std::unique_ptr<ChildProcess> app_;
  std::optional<std::filesystem::path> programsFirst_;
  int launches_ = 0;
  std::optional<int> exitStatus_;
};

}  // namespace tessary::e2e
