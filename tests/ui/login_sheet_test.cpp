// The sign-in sheet over a real coordinator, against the devservice's identity provider and API.
#include "app/login_sheet.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "app/sync_location_chooser.h"
#include "tests/support/scratch_file_system.h"
#include "tests/ui/sign_in_world.h"

namespace tessary::test {
namespace {

using Stage = LoginProcessCoordinator::Stage;

// The user's home folder (HOME) and the process's working folder, changed for as long as it lives.
class ScopedHomeAndWorkingFolder {
 public:
  ScopedHomeAndWorkingFolder(const std::filesystem::path& home, const std::filesystem::path& working)
      : savedWorking_(std::filesystem::current_path()) {
    if (const char* old = std::getenv("HOME")) savedHome_ = old;
    ::setenv("HOME", home.c_str(), 1);
    std::filesystem::current_path(working);
  }
  ~ScopedHomeAndWorkingFolder() {
    savedHome_ ? ::setenv("HOME", savedHome_->c_str(), 1) : ::unsetenv("HOME");
    std::filesystem::current_path(savedWorking_);
  }
  ScopedHomeAndWorkingFolder(const ScopedHomeAndWorkingFolder&) = delete;
  ScopedHomeAndWorkingFolder& operator=(const ScopedHomeAndWorkingFolder&) = delete;

 private:
  std::optional<std::string> savedHome_;
  std::filesystem::path savedWorking_;
};

class LoginSheetTest : public ::testing::Test {
 protected:
  // A usable folder that the user's info row holds from an earlier sign-in.
  std::filesystem::path storedFolderOnRecord() {
    const auto stored = world.temporary.makeFolder("music/Tessary");
    store::CoreData(world.container, SignInWorld::kUserId).createUserInfo([&](store::CDUserInfo& row) {
      row.displayName = "User One";
      row.email = "one@example.com";
      row.lastKnownSyncPath = stored.string();
      row.lastLogin = world.clock.now();
      row.syncBookmark = *FolderBookmark::makeData(stored);
    });
    return stored;
  }

  void openSheet() {
    coordinator = world.makeCoordinator();
    sheet = new app::LoginSheet(coordinator, world.sheetDependencies(sync), nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->show();
  }
  void TearDown() override {
    if (sheet) delete sheet.data();
    for (auto* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == "syncLocationChooser") delete widget;
    }
  }

  // What the sheet shows: its step, the folder step's button or path, and Done.
  struct Shown {
    std::string step;
    bool chooseLocation = false;
    std::string path;
    bool doneEnabled = false;
    friend bool operator==(const Shown&, const Shown&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Shown& shown) {
      return out << "{" << shown.step << ", choose " << shown.chooseLocation << ", path " << shown.path << ", done "
                 << shown.doneEnabled << "}";
    }
  };
  Shown shown() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A Done that finished may have closed the sheet just now.
    if (!sheet) return {};
    Shown result;
    for (const char* step : {"loginStage", "folderSelectionStage"}) {
      if (auto* widget = sheet->findChild<QWidget*>(step); widget && widget->isVisibleTo(sheet)) result.step = step;
    }
    result.chooseLocation = sheet->findChild<QPushButton*>("chooseLocationButton") != nullptr;
    if (auto* path = sheet->findChild<QLabel*>("syncDirectoryPath")) result.path = path->text().toStdString();
    result.doneEnabled = sheet->findChild<QPushButton*>("doneButton")->isEnabled();
    return result;
  }
  void click(const char* button) {
    auto* found = sheet->findChild<QPushButton*>(button);
    ASSERT_NE(found, nullptr) << button;
    found->click();
  }
  // The open folder chooser, once it shows.
  app::SyncLocationChooser* chooser() {
    for (auto* widget : QApplication::topLevelWidgets()) {
      if (auto* found = qobject_cast<app::SyncLocationChooser*>(widget); found && found->isVisible()) return found;
    }
    return nullptr;
  }

  SignInWorld world;
  std::vector<std::string> steps;
  RecordingSyncControl sync{steps};
  std::shared_ptr<LoginProcessCoordinator> coordinator;
  QPointer<app::LoginSheet> sheet;
};

// The sheet's step and Done follow the coordinator's stage, from the browser step to the end.
TEST_F(LoginSheetTest, showsOneStepPerStage) {
  world.browserSignsIn();
  openSheet();
  const auto location = world.temporary.makeFolder("home/Documents");
  const std::string folder = (location / "Tessary").string();
  const struct {
    const char* action;
    std::function<void()> act;
    Stage stage;
    Shown expected;
  } rows[] = {
      {"opened", [] {}, Stage::notStarted, {"loginStage", false, "", false}},
      {"signed in", [&] { click("launchBrowserButton"); }, Stage::waitingForDirectory,
       {"folderSelectionStage", true, "", false}},
      {"chose a location", [&] { coordinator->setSyncDirectory(location / "Tessary"); }, Stage::hasDirectory,
       {"folderSelectionStage", false, folder, true}},
      {"done", [&] { click("doneButton"); }, Stage::complete, {"", false, "", false}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.action);
    row.act();
    ASSERT_TRUE(pumpUntil([&] { return coordinator->stage() == row.stage; }));
    if (!sheet) break;
    EXPECT_EQ(shown(), row.expected);
  }
  // Done started syncing, closed the sheet and showed the new folder.
  ASSERT_TRUE(pumpUntil([&] { return !world.openedFolders.empty(); }));
  EXPECT_EQ(sheet, nullptr);
  EXPECT_EQ(steps, std::vector<std::string>{"start"});
  EXPECT_EQ(world.openedFolders, std::vector<std::filesystem::path>{folder});
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // The sign-in brought the main window back from the browser.
  EXPECT_EQ(world.mainWindowShown, 1);
}

// A sign-in the keyring did not keep is told once, after Done, with why; one it kept is not.
TEST_F(LoginSheetTest, aSignInTheKeyringDidNotKeepIsTold) {
  using Cause = platform::secret_store::SecretStoreError::Cause;
  const struct {
    const char* name;
    std::optional<Cause> keyring;
    std::vector<std::string> informative;
  } cases[] = {
      {"kept", std::nullopt, {}},
      {"no keyring service", Cause::noSecretService,
       {"No keyring service (Secret Service) is running in this session, so Tessary cannot keep your sign-in. You "
        "will have to log in again the next time Tessary starts."}},
      {"refused by the keyring", Cause::failed,
       {"The keyring did not keep it: no Secret Service. You will have to log in again the next time Tessary "
        "starts."}},
  };
  world.browserSignsIn();
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    world.alerts.shown.clear();
    world.openedFolders.clear();
    world.credentialsStore.setFailing(false);
    openSheet();
    click("launchBrowserButton");
    // After the first sign-in the folder is on record.
    ASSERT_TRUE(pumpUntil([&] { return coordinator->stage() != Stage::notStarted; }));
    if (coordinator->stage() == Stage::waitingForDirectory) {
      coordinator->setSyncDirectory(world.temporary.path() / "Tessary");
    }
    ASSERT_TRUE(pumpUntil([&] { return shown().doneEnabled; }));
    if (testCase.keyring) world.credentialsStore.setFailing(true, *testCase.keyring);
    click("doneButton");
    ASSERT_TRUE(pumpUntil([&] { return !world.openedFolders.empty(); }));
    ASSERT_NE(User::current(), nullptr);
    std::vector<std::string> informative;
    for (const auto& alert : world.alerts.shown) {
      EXPECT_EQ(alert.alert.messageText, "Your sign-in could not be saved");
      EXPECT_EQ(alert.alert.buttons, std::vector<std::string>{"OK"});
      informative.push_back(alert.alert.informativeText);
    }
    EXPECT_EQ(informative, testCase.informative);
    EXPECT_EQ(sheet, nullptr);
  }
}

// While the browser sign-in is awaited its button is disabled and the waiting line shows; a user
// with a usable folder on record goes straight to it, and Done is enabled at once.
TEST_F(LoginSheetTest, aReturningUserSeesTheStoredFolder) {
  const auto stored = storedFolderOnRecord();
  openSheet();
  click("launchBrowserButton");
  ASSERT_TRUE(pumpUntil([&] { return !world.browser->pages().empty(); }));
  EXPECT_FALSE(sheet->findChild<QPushButton*>("launchBrowserButton")->isEnabled());
  EXPECT_TRUE(sheet->findChild<QLabel*>("waitingForBrowser")->isVisible());
  EXPECT_EQ(sheet->findChild<QLabel*>("waitingForBrowser")->text(), "Waiting for browser authentication...");

  // The user finishes on the page the browser shows.
  world.browserSignsIn();
  world.browser->open(world.browser->pages().back(), {});
  ASSERT_TRUE(pumpUntil([&] { return coordinator->stage() == Stage::hasDirectory; }));
  EXPECT_EQ(shown(), (Shown{"folderSelectionStage", false, stored.string(), true}));
}

// A desktop that finds no browser ends the wait: the opener's failure ends the sign-in as a failed
// one, the button can be pressed again, the sheet shows no message and the log says why.
TEST_F(LoginSheetTest, aBrowserThatNeverOpensEndsTheWait) {
  openSheet();
  click("launchBrowserButton");
  ASSERT_TRUE(pumpUntil([&] { return !world.browser->pages().empty(); }));
  auto* launch = sheet->findChild<QPushButton*>("launchBrowserButton");
  auto* waiting = sheet->findChild<QLabel*>("waitingForBrowser");
  ASSERT_FALSE(launch->isEnabled());

  world.browser->reportExit(0, {3, "xdg-open: no method available for opening 'http://127.0.0.1/authorize?…'"});

  ASSERT_TRUE(pumpUntil([&] { return launch->isEnabled(); }));
  EXPECT_FALSE(waiting->isVisible());
  EXPECT_EQ(shown(), (Shown{"loginStage", false, "", false}));
  EXPECT_FALSE(sheet->findChild<QLabel*>("loginError")->isVisibleTo(sheet));
  EXPECT_EQ(coordinator->stage(), Stage::notStarted);
  EXPECT_EQ(world.mainWindowShown, 1);
  const auto lines = world.capture.log().texts("authentication");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("The browser could not be opened for the sign-in"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("(exitStatus) 3"), std::string::npos) << lines[0];

  // The next press opens the browser again, and this time the user signs in.
  world.browserSignsIn();
  click("launchBrowserButton");
  ASSERT_TRUE(pumpUntil([&] { return coordinator->stage() == Stage::waitingForDirectory; }));
  EXPECT_EQ(world.browser->pages().size(), 2u);
}

// The chooser refuses a location that already holds an item named "Tessary" and stays open with
// the reason; the coordinator hears only of a location without one.
TEST_F(LoginSheetTest, theChooserRefusesALocationThatHoldsTessary) {
  world.browserSignsIn();
  openSheet();
  click("launchBrowserButton");
  ASSERT_TRUE(pumpUntil([&] { return coordinator->stage() == Stage::waitingForDirectory; }));

  const auto withFolder = world.temporary.makeFolder("a");
  std::filesystem::create_directory(withFolder / "Tessary");
  const auto withFile = world.temporary.makeFolder("b");
  std::ofstream(withFile / "Tessary") << "not a folder";
  const auto withLink = world.temporary.makeFolder("c");
  std::filesystem::create_symlink(world.temporary.path() / "nowhere", withLink / "Tessary");
  for (const auto& location : {withFolder, withFile, withLink}) {
    SCOPED_TRACE(location.filename().string());
    EXPECT_TRUE(app::SyncLocationChooser::holdsTessaryItem(location));
    click("chooseLocationButton");
    auto* open = chooser();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->labelText(QFileDialog::Accept), "Choose");
    EXPECT_EQ(open->fileMode(), QFileDialog::Directory);
    open->setDirectory(QString::fromStdString(location.string()));
    open->accept();
    auto* refusal = open->findChild<QMessageBox*>("tessaryFolderExists");
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->text(), "A Tessary folder already exists at this location");
    EXPECT_TRUE(open->isVisible());
    QCoreApplication::processEvents();
    EXPECT_EQ(coordinator->stage(), Stage::waitingForDirectory);
    delete open;
  }

  const auto free = world.temporary.makeFolder("d");
  EXPECT_FALSE(app::SyncLocationChooser::holdsTessaryItem(free));
  click("chooseLocationButton");
  auto* open = chooser();
  ASSERT_NE(open, nullptr);
  open->setDirectory(QString::fromStdString(free.string()));
  open->accept();
  ASSERT_TRUE(pumpUntil([&] { return coordinator->stage() == Stage::hasDirectory; }));
  EXPECT_EQ(coordinator->syncDirectory(), free / "Tessary");
  EXPECT_EQ(shown(), (Shown{"folderSelectionStage", false, (free / "Tessary").string(), true}));
  // Nothing is made before Done.
  EXPECT_FALSE(std::filesystem::exists(free / "Tessary"));
}

// The chooser opens in the user's home folder, not in the folder the app was started from (a source
// checkout, say), where choosing at once would put the sync folder.
TEST_F(LoginSheetTest, theChooserStartsInTheHomeFolder) {
  world.browserSignsIn();
  openSheet();
  click("launchBrowserButton");
  ASSERT_TRUE(pumpUntil([&] { return coordinator->stage() == Stage::waitingForDirectory; }));
  const auto home = world.temporary.makeFolder("home/ann");
  const ScopedHomeAndWorkingFolder started(home, world.temporary.makeFolder("checkout"));
  click("chooseLocationButton");
  auto* open = chooser();
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->directory().absolutePath().toStdString(), home.string());
}

// Cancel closes the sheet and counts, in any stage and however it is asked for; a pending browser
// sign-in ends with it.
TEST_F(LoginSheetTest, cancelCountsAndEndsAPendingBrowserSignIn) {
  const struct {
    const char* how;
    bool browserPending;
    bool byEscape;
  } cancels[] = {
      {"before signing in", false, false},
      {"while the browser is open", true, false},
      {"by the window's close or Escape", false, true},
  };
  int expectedCount = 0;
  for (const auto& cancel : cancels) {
    SCOPED_TRACE(cancel.how);
    openSheet();
    if (cancel.browserPending) {
      click("launchBrowserButton");
      ASSERT_TRUE(pumpUntil([] { return FallbackAuthUserAgent::current() != nullptr; }));
    }
    if (cancel.byEscape) {
      sheet->reject();
    } else {
      click("cancelButton");
    }
    EXPECT_EQ(world.attempts.loginCancelCount(), ++expectedCount);
    EXPECT_EQ(FallbackAuthUserAgent::current(), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return sheet.isNull(); }));
    if (cancel.browserPending) {
      // The sign-in ended as cancelled: the next one goes to the browser.
      ASSERT_TRUE(pumpUntil([&] { return world.attempts.previousLoginFailed(); }));
      EXPECT_EQ(coordinator->stage(), Stage::notStarted);
    }
  }
  EXPECT_TRUE(world.attempts.useBrowserFallback());
}

// Cancel while Done still runs closes the sheet at once; the sign-in still ends, syncing starts
// and the folder shows.
TEST_F(LoginSheetTest, cancelDuringDoneLetsTheSignInFinish) {
  world.browserSignsIn();
  openSheet();
  click("launchBrowserButton");
  ASSERT_TRUE(pumpUntil([&] { return coordinator->stage() == Stage::waitingForDirectory; }));
  const auto folder = world.temporary.path() / "new/place/Tessary";
  coordinator->setSyncDirectory(folder);
  ASSERT_TRUE(pumpUntil([&] { return shown().doneEnabled; }));
  click("doneButton");
  click("cancelButton");
  EXPECT_EQ(world.attempts.loginCancelCount(), 1);
  ASSERT_TRUE(pumpUntil([&] { return !world.openedFolders.empty(); }));
  EXPECT_EQ(steps, std::vector<std::string>{"start"});
  EXPECT_EQ(world.openedFolders, std::vector<std::filesystem::path>{folder});
  ASSERT_NE(User::current(), nullptr);
  EXPECT_EQ(User::current()->id(), SignInWorld::kUserId);
}

// A second press of Done while the first one runs does nothing: the button is disabled until the
// task ends, so no out-of-order failure shows while the sign-in succeeds.
TEST_F(LoginSheetTest, doneIsDisabledWhileItsTaskRuns) {
  world.browserSignsIn();
  openSheet();
  click("launchBrowserButton");
  ASSERT_TRUE(pumpUntil([&] { return coordinator->stage() == Stage::waitingForDirectory; }));
  coordinator->setSyncDirectory(world.temporary.path() / "twice/Tessary");
  ASSERT_TRUE(pumpUntil([&] { return shown().doneEnabled; }));

  click("doneButton");
  EXPECT_FALSE(sheet->findChild<QPushButton*>("doneButton")->isEnabled());
  click("doneButton");
  ASSERT_TRUE(pumpUntil([&] { return !world.openedFolders.empty(); }));
  EXPECT_EQ(steps, std::vector<std::string>{"start"});
  EXPECT_EQ(world.capture.log().texts("ui"), std::vector<std::string>{});
  EXPECT_EQ(sheet, nullptr);
}

// A Done that fails for another reason than the folder leaves the sheet open with its message,
// logs the reason, starts nothing, and can be pressed again.
TEST_F(LoginSheetTest, aFailedDoneShowsItsMessage) {
  const auto stored = storedFolderOnRecord();
  world.browserSignsIn();
  openSheet();
  click("launchBrowserButton");
  ASSERT_TRUE(pumpUntil([&] { return shown().doneEnabled; }));
  auto* error = sheet->findChild<QLabel*>("loginError");
  EXPECT_FALSE(error->isVisibleTo(sheet));
  // The folder on record goes away before Done.
  std::filesystem::remove(stored);

  click("doneButton");
  ASSERT_TRUE(pumpUntil([&] { return error->isVisibleTo(sheet); }));
  EXPECT_EQ(error->text(), "Error logging in, please try again");
  EXPECT_EQ(error->textFormat(), Qt::PlainText);
  EXPECT_FALSE(sheet->findChild<QLabel*>("loginErrorCause")->isVisibleTo(sheet));
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(shown(), (Shown{"folderSelectionStage", false, stored.string(), true}));
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(User::current(), nullptr);
  const auto lines = world.capture.log().texts("ui");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[!] Could not finalize log in: ")) << lines[0];
}

// A folder in which nothing can be made: a read-only file system as root (root writes through
// permissions), else a folder without write permission. Null, with the reason, where neither works.
std::unique_ptr<ScratchFileSystem> readOnlyFolder(const std::filesystem::path& fallback,
                                                  std::filesystem::path& folder, std::string& whyNot) {
  if (::geteuid() != 0) {
    std::filesystem::create_directories(fallback);
    std::filesystem::permissions(fallback, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    folder = fallback;
    return nullptr;
  }
  auto system = ScratchFileSystem::tmpfs(whyNot);
  if (!system) return nullptr;
  if (::mount("tessary-test", system->path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
              nullptr) != 0) {
    whyNot = std::string("remounting read-only failed: ") + std::strerror(errno);
    return nullptr;
  }
  folder = system->path();
  return system;
}

// Done with a chosen folder that cannot be made shows the message with its cause under it, and
// the folder step asks again: another folder is chosen and the sign-in finishes, without a second
// browser sign-in.
TEST_F(LoginSheetTest, aFolderThatCannotBeMadeShowsWhyAndCanBeChosenAgain) {
  const auto file = world.temporary.path() / "plain-file";
  std::ofstream(file) << "x";
  std::filesystem::path readOnly;
  std::string whyNot;
  const auto readOnlySystem = readOnlyFolder(world.temporary.path() / "read-only", readOnly, whyNot);
  const struct {
    const char* what;
    std::filesystem::path location;
    std::string cause;
  } cases[] = {
      {"below a file", file, "The folder " + (file / "Tessary").string() + " could not be made: Not a directory"},
      {"in a read-only place", readOnly,
       "The folder " + (readOnly / "Tessary").string() + " could not be made: " +
           (::geteuid() == 0 ? "Read-only file system" : "Permission denied")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.location.empty()) {
      ADD_FAILURE() << "no read-only folder: " << whyNot;
      continue;
    }
    world.browserSignsIn();
    openSheet();
    click("launchBrowserButton");
    ASSERT_TRUE(pumpUntil([&] { return coordinator->stage() == Stage::waitingForDirectory; }));
    const auto browserVisits = world.browser->pages().size();
    coordinator->setSyncDirectory(c.location / "Tessary");
    ASSERT_TRUE(pumpUntil([&] { return shown().doneEnabled; }));

    click("doneButton");
    auto* error = sheet->findChild<QLabel*>("loginError");
    ASSERT_TRUE(pumpUntil([&] { return error->isVisibleTo(sheet); }));
    EXPECT_EQ(error->text(), "Error logging in, please try again");
    auto* cause = sheet->findChild<QLabel*>("loginErrorCause");
    EXPECT_TRUE(cause->isVisibleTo(sheet));
    EXPECT_EQ(cause->text().toStdString(), c.cause);
    EXPECT_EQ(cause->textFormat(), Qt::PlainText);
    EXPECT_EQ(shown(), (Shown{"folderSelectionStage", true, "", false}));
    EXPECT_EQ(User::current(), nullptr);

    const auto elsewhere = world.temporary.makeFolder(std::string("elsewhere-") + c.location.filename().string());
    click("chooseLocationButton");
    auto* open = chooser();
    ASSERT_NE(open, nullptr);
    open->setDirectory(QString::fromStdString(elsewhere.string()));
    open->accept();
    ASSERT_TRUE(pumpUntil([&] { return shown().doneEnabled; }));
    click("doneButton");
    ASSERT_TRUE(pumpUntil([&] { return User::current() != nullptr && sheet.isNull(); }));
    EXPECT_TRUE(std::filesystem::is_directory(elsewhere / "Tessary"));
    EXPECT_EQ(world.browser->pages().size(), browserVisits);
    // The next case signs in as new: no folder on record that still exists.
    User::setCurrent(nullptr);
    std::filesystem::remove(elsewhere / "Tessary");
  }
}

}  // namespace
}  // namespace tessary::test
