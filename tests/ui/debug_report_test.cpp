#include "app/debug_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <functional>
#include <ostream>

#include <map>
#include <mutex>

#include "platform/crash_report/envelope_crash_reporter.h"
#include "store/core_data.h"
#include "tests/accounts/user_fixture.h"
#include "tests/ui/app_fakes.h"

namespace tessary::test {
namespace {

class RecordingCrashReporter final : public crash_report::CrashReporter {
 public:
  void addBreadcrumb(crash_report::Breadcrumb) noexcept override {}
  crash_report::CaptureResult captureEvent(crash_report::Event event) noexcept override {
    if (onCapture) onCapture();
    events.push_back(std::move(event));
    return result;
  }

  std::vector<crash_report::Event> events;
  crash_report::CaptureResult result = crash_report::CaptureResult::taken;
  // Called as the report is handed over, while its folder is still there.
  std::function<void()> onCapture;
};

// An item on disk as another local user would meet it.
struct SeenItem {
  std::string path;  // below the folder looked at
  bool isFolder;
  unsigned mode;
  uid_t owner;
  bool operator==(const SeenItem&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SeenItem& item) {
  return out << item.path << (item.isFolder ? " folder " : " file ") << std::oct << item.mode << std::dec << " uid "
             << item.owner;
}

// Everything below `folder`, links not followed.
std::vector<SeenItem> itemsBelow(const std::filesystem::path& folder) {
  std::vector<SeenItem> items;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    struct stat status {};
    EXPECT_EQ(::lstat(entry.path().c_str(), &status), 0) << entry.path();
    items.push_back({entry.path().lexically_relative(folder).string(), S_ISDIR(status.st_mode),
                     static_cast<unsigned>(status.st_mode & 07777), status.st_uid});
  }
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return items;
}

// Sets the process's umask for one test.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(saved_); }

 private:
  mode_t saved_;
};

// Every entry of a zip archive by name, with its contents.
std::map<std::string, std::string> unzip(const std::vector<std::uint8_t>& bytes) {
  std::map<std::string, std::string> entries;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  EXPECT_NE(archive, nullptr);
  if (archive == nullptr) return entries;
  for (zip_int64_t index = 0; index < zip_get_num_entries(archive, 0); ++index) {
    zip_stat_t stat;
    zip_stat_index(archive, index, 0, &stat);
    std::string contents(stat.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    zip_fread(file, contents.data(), stat.size);
    zip_fclose(file);
    entries[stat.name] = contents;
  }
  zip_close(archive);
  return entries;
}

class DebugReportTest : public UserTest {
 protected:
  app::DebugReport makeReport(const std::filesystem::path& appGroup) { return makeReport(appGroup, reporter); }
  app::DebugReport makeReport(const std::filesystem::path& appGroup, crash_report::CrashReporter& crashReporter) {
    return app::DebugReport({
        .temporaryDirectory = reports,
        .appGroupContainer = appGroup,
        .syncFolderItems =
            [this] {
              if (!User::current()) throw std::runtime_error("nobody signed in");
              return std::vector<std::string>{(syncFolder / "a.wav").string(), (syncFolder / "Band").string()};
            },
        .standardDefaults = standard,
        .appGroupDefaults = group,
        // Stands in for the journal: one line on each stream.
        .journalCommand = journalCommand,
        .crashReporter = crashReporter,
        .currentUserId = [] { return User::current() ? std::optional<std::string>(User::current()->id()) : std::nullopt; },
        .alerts = alerts,
    });
  }

  std::filesystem::path reports = temporary.makeFolder("reports");
  defaults::DefaultsSuite standard{temporary.path() / "config/standard.json"};
  defaults::DefaultsSuite group{temporary.path() / "app-group/group.json"};
  // Stands in for the journal: one line on each stream.
  std::vector<std::string> journalCommand{"sh", "-c", "echo journal out; echo journal err >&2"};
  RecordingCrashReporter reporter;
  RecordingAlerts alerts;
};

TEST_F(DebugReportTest, theArchiveHoldsExactlyTheNamedFilesAndNoToken) {
  storeUserInfo("42", syncFolder);
  const auto access = accessFor("42");
  User::setCurrent(makeUser(access));
  standard.set("WelcomeWindowVersionShown", {std::string("0.1.0")});
  group.set("selectedDirPath", {syncFolder.string()});

  // A store object keeps its connection, so the write-ahead log and shared memory may be there.
  store::CoreData openStore(container, "42");
  ASSERT_EQ(openStore.loadScraps().size(), 0u);
  const auto storeFile = temporary.path() / "app-group/Tessary.sqlite";
  std::vector<std::string> expected{"GroupDefaults.txt", "StandardDefaults.txt", "SyncFolderContents.txt",
                                    "Tessary.sqlite"};
  for (const char* suffix : {"-shm", "-wal"}) {
    if (std::filesystem::exists(storeFile.string() + suffix)) expected.push_back(std::string("Tessary.sqlite") + suffix);
  }
  expected.push_back("logReport.txt");

  makeReport(temporary.path() / "app-group").send();

  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].alert.messageText, "Thank you, your debug information has been sent");
  EXPECT_EQ(alerts.shown[0].alert.buttons, std::vector<std::string>{"Ok"});
  ASSERT_EQ(reporter.events.size(), 1u);
  const auto& event = reporter.events[0];
  EXPECT_EQ(event.message, "User submitted debug attachment");
  EXPECT_EQ(event.userId, "42");
  ASSERT_EQ(event.attachments.size(), 1u);
  const auto entries = unzip(event.attachments[0].bytes);
  std::vector<std::string> names;
  for (const auto& [name, contents] : entries) names.push_back(name);
  EXPECT_EQ(names, expected);
  EXPECT_EQ(entries.at("SyncFolderContents.txt"), (syncFolder / "a.wav").string() + "\n" + (syncFolder / "Band").string());
  EXPECT_NE(entries.at("StandardDefaults.txt").find("WelcomeWindowVersionShown"), std::string::npos);
  EXPECT_NE(entries.at("GroupDefaults.txt").find(syncFolder.string()), std::string::npos);
  EXPECT_EQ(entries.at("logReport.txt"), "journal out\njournal err\n");
  for (const auto& [name, contents] : entries) {
    EXPECT_EQ(contents.find(access.token), std::string::npos) << name;
    EXPECT_EQ(contents.find("refresh-1"), std::string::npos) << name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(reports));
}

// The report holds the user's e-mail, name and every file name: while it is gathered and sent,
// its folder and every file in it are the user's alone, whatever the umask, and it is gone
// afterwards, sent or not.
TEST_F(DebugReportTest, theReportIsTheUsersAloneWhileItLastsAndThenGone) {
  storeUserInfo("42", syncFolder);
  User::setCurrent(makeUser(accessFor("42")));
  // An open connection keeps the write-ahead log and the shared memory beside the store.
  store::CoreData openStore(container, "42");
  ASSERT_EQ(openStore.loadScraps().size(), 0u);
  for (const char* suffix : {"-shm", "-wal"}) {
    const auto companion = temporary.path() / ("app-group/Tessary.sqlite" + std::string(suffix));
    ASSERT_TRUE(std::filesystem::exists(companion)) << companion;
    std::filesystem::permissions(companion, std::filesystem::perms(0644));
  }
  const ScopedUmask everybodyMayRead(022);
  const uid_t me = ::getuid();

  const struct {
    const char* what;
    crash_report::CaptureResult result;
    std::string message;
  } cases[] = {
      {"sent", crash_report::CaptureResult::taken, "Thank you, your debug information has been sent"},
      {"failed", crash_report::CaptureResult::stopping, "Failed to send debug information"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    alerts.shown.clear();
    reporter.result = c.result;
    std::vector<SeenItem> seen;
    reporter.onCapture = [&] { seen = itemsBelow(reports); };

    makeReport(temporary.path() / "app-group").send();

    ASSERT_FALSE(seen.empty());
    const auto folder = seen[0].path;
    EXPECT_EQ(folder.size(), 36u) << "named by a UUID";
    std::vector<SeenItem> expected{{folder, true, 0700, me}};
    for (const char* file : {"GroupDefaults.txt", "StandardDefaults.txt", "SyncFolderContents.txt", "Tessary.sqlite",
                             "Tessary.sqlite-shm", "Tessary.sqlite-wal", "logReport.txt"}) {
      expected.push_back({folder + "/" + file, false, 0600, me});
    }
    EXPECT_EQ(seen, expected);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].alert.messageText, c.message);
    EXPECT_TRUE(std::filesystem::is_empty(reports));
  }
}

TEST_F(DebugReportTest, withoutAUserTheListingIsEmptyAndNoUserIsSent) {
  storeUserInfo("42", syncFolder);
  makeReport(temporary.path() / "app-group").send();
  ASSERT_EQ(reporter.events.size(), 1u);
  EXPECT_FALSE(reporter.events[0].userId);
  EXPECT_EQ(unzip(reporter.events[0].attachments[0].bytes).at("SyncFolderContents.txt"), "");
}

TEST_F(DebugReportTest, withoutAStoreFileTheReportFailsAndLeavesNothing) {
  makeReport(temporary.makeFolder("empty-group")).send();
  EXPECT_TRUE(reporter.events.empty());
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].alert.messageText, "Failed to send debug information");
  EXPECT_FALSE(alerts.shown[0].alert.informativeText.empty());
  EXPECT_TRUE(std::filesystem::is_empty(reports));
}

// "Sent" only when the crash-report client took the event: a journal that cannot be started (the
// report would go out without its log) and a client that takes no more events end in the failure
// alert with the reason, and nothing is left behind.
TEST_F(DebugReportTest, aReportThatCannotGoOutWholeFailsWithTheReason) {
  storeUserInfo("42", syncFolder);
  // A client whose queue holds nothing more: every event finds it full.
  platform::crash_report::EnvelopeCrashReporterOptions noRoom;
  noRoom.dsn = *platform::crash_report::Dsn::parse("http://0123456789abcdef0123456789abcdef@127.0.0.1:1/1");
  noRoom.maxQueuedEnvelopes = 0;
  platform::crash_report::EnvelopeCrashReporter fullClient(std::move(noRoom));
  const struct {
    const char* what;
    std::vector<std::string> journal;
    crash_report::CrashReporter& client;
    std::string reason;
  } cases[] = {
      {"no journal program", {"/nonexistent/journalctl", "--no-pager"}, reporter,
       "The journal (/nonexistent/journalctl) could not be started: No such file or directory"},
      {"the client's queue is full", journalCommand, fullClient,
       "The crash-report client did not take the report: too many reports wait to be sent."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    alerts.shown.clear();
    journalCommand = c.journal;
    makeReport(temporary.path() / "app-group", c.client).send();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].alert.messageText, "Failed to send debug information");
    EXPECT_EQ(alerts.shown[0].alert.informativeText, c.reason);
    EXPECT_TRUE(std::filesystem::is_empty(reports));
  }
  // The journal failed before anything was handed to the client.
  EXPECT_TRUE(reporter.events.empty());
}

}  // namespace
}  // namespace tessary::test
