#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/alert_presenter.h"
#include "foundation/crash_reporter.h"
#include "foundation/defaults_suite.h"

namespace tessary::app {

// The debug report: in a fresh folder that only the user may enter (mode 0700, its files 0600), a
// copy of the local store, the sync folder's listing, both defaults suites and the journal of the
// last day, zipped in memory and sent to the crash-report service as the attachment of one event;
// the user is told whether it worked and the folder is always removed. "Sent" means the crash-report client took the event; it delivers it in its own
// time. Runs on the main thread inside the menu action. No credentials are ever part of
// it: they live in the Secret Service only, which the report does not read.
class DebugReport {
 public:
  static constexpr const char* kEventMessage = "User submitted debug attachment";
  static constexpr const char* kSuccessMessage = "Thank you, your debug information has been sent";
  static constexpr const char* kFailureMessage = "Failed to send debug information";

  // Each reference must outlive the report.
  struct Dependencies {
    // Where the report folder is made (runtimeOrTemporaryFolder in the app).
    std::filesystem::path temporaryDirectory;
    // The app group's container, which holds the store file.
    std::filesystem::path appGroupContainer;
    // The absolute paths of every item in the current user's sync folder; throws without a user or
    // a folder.
    std::function<std::vector<std::string>()> syncFolderItems;
    defaults::DefaultsSuite& standardDefaults;
    defaults::DefaultsSuite& appGroupDefaults;
    // The journal program and its fixed arguments; its output and errors go to "logReport.txt".
    std::vector<std::string> journalCommand;
    crash_report::CrashReporter& crashReporter;
    std::function<std::optional<std::string>()> currentUserId;
    AlertPresenter& alerts;
  };

  // journalctl: the last day of the app's and the badge extension's entries.
  static std::vector<std::string> defaultJournalCommand();

  explicit DebugReport(Dependencies dependencies);

  // The whole report with its closing alert. Main thread.
  void send();

  // The report folder's files (throws on a failure the report cannot go on from), then its zip
  // archive's bytes, made in memory. Exposed for tests.
  void gather(const std::filesystem::path& folder);
  static std::vector<std::uint8_t> zipFolder(const std::filesystem::path& folder);

 private:
  // Throws, with the reason, when the client did not take the event.
  void sendAttachment(std::vector<std::uint8_t> archive, const std::string& archiveName);

  Dependencies d_;
};

}  // namespace tessary::app
