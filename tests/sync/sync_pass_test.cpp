#include "sync/pass/sync_pass.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/access_rejected_error.h"
#include "api/sign_in_required_error.h"
#include "sync/diff_error.h"
#include "sync/sync_status_writer.h"
#include "tests/sync/sync_supervisor_fixture.h"

namespace tessary {
namespace {

using test::DetectionScript;
using test::ScriptedDiff;
using testing::ElementsAre;
using testing::IsSupersetOf;

class SyncPassTest : public test::SyncSupervisorFixture {
 protected:
  std::shared_ptr<ScriptedDiff> change(const std::string& name,
                                       ResolutionAction answer = ResolutionAction::resolve) {
    return std::make_shared<ScriptedDiff>(name, journal, answer);
  }

  // Runs one pass the way the app does: through a start, which skips the wait.
  void runPass(DetectionScript script) {
    detectors.script({std::move(script)});
    supervisor.start();
    settle();
  }

  // The pass's own lines: what lies between the start and the end of the full sync.
  std::vector<std::string> passLines() const {
    std::vector<std::string> texts;
    bool inPass = false;
    for (const auto& line : log.lines()) {
      if (line.message == "Full sync completed") inPass = false;
      if (inPass) texts.push_back(std::string(Log::linePrefix(line.level)) + line.text());
      if (line.message == "Full sync started") inPass = true;
    }
    return texts;
  }
};

TEST_F(SyncPassTest, APassChecksTheVersionRenewsAccessDetectsRunsTheChangesAndOpensTheDialogs) {
  runPass({.diffs = {change("A"), change("B")}});

  EXPECT_THAT(journal.entries(),
              ElementsAre("create stream on /home/ada/Tessary", "stream start", "checkAppVersion off main",
                          "refreshAccess 300", "store object 1 for user-1", "detector 1 over the new store object",
                          "detect", "collectDiffs", "checkAllowed A", "resolve A", "checkAllowed B", "resolve B",
                          "showPendingDialogs", "detector 1 released", "store object 1 released"));
  EXPECT_THAT(passLines(), ElementsAre("Resolving difference: change A", "Resolved: change A",
                                       "Resolving difference: change B", "Resolved: change B"));
}

// The version check showed the unsupported-version alert and the app is ending: the pass goes no
// further, neither to the server nor to the folder.
TEST_F(SyncPassTest, APassStopsAfterTheCheckWhenTheVersionIsNoLongerSupported) {
  appDelegate.versionUnsupported = true;
  runPass({.diffs = {change("A")}});

  EXPECT_THAT(journal.entries(),
              ElementsAre("create stream on /home/ada/Tessary", "stream start", "checkAppVersion off main"));
  EXPECT_THAT(passLines(), testing::IsEmpty());
}

TEST_F(SyncPassTest, EveryPassMakesItsOwnStoreObjectAndDetector) {
  runPass({});
  supervisor.requestSync(SyncSupervisor::SyncReason::userInput);
  settle();

  EXPECT_THAT(journal.entries(),
              IsSupersetOf({"store object 1 for user-1", "store object 2 for user-1", "detector 2 over the new store object"}));
  const auto entries = journal.entries();
  const auto position = [&](const std::string& entry) { return std::find(entries.begin(), entries.end(), entry); };
  EXPECT_LT(position("store object 1 released"), position("store object 2 for user-1"));
  EXPECT_LT(position("detector 1 released"), position("detector 2 over the new store object"));
}

struct ActionCase {
  ResolutionAction answer;
  std::string line;                   // with the level's prefix
  std::optional<std::string> action;  // what the change is asked to do
};

void PrintTo(const ActionCase& c, std::ostream* out) { *out << c.line; }

class SyncPassActionTest : public SyncPassTest, public testing::WithParamInterface<ActionCase> {};

TEST_P(SyncPassActionTest, EachAnswerLogsItsLineRunsItsActionAndEndsResolved) {
  const auto& c = GetParam();
  runPass({.diffs = {change("A", c.answer)}});

  // debug lines have no prefix, info neither: the level is checked on the recorded lines.
  EXPECT_THAT(passLines(), ElementsAre(c.line, "Resolved: change A"));
  const auto lines = log.lines();
  const auto actionLine = std::find_if(lines.begin(), lines.end(), [&](const auto& line) { return line.text() == c.line; });
  ASSERT_NE(actionLine, lines.end());
  EXPECT_EQ(actionLine->level, c.answer == ResolutionAction::noAction ? Log::Level::debug : Log::Level::info);
  EXPECT_EQ(log.find("Resolved")->level, Log::Level::debug);

  const std::vector<std::string> actions = {"resolve A", "handleNotPermitted A", "requestConfirmation A", "revert A",
                                            "hide A"};
  for (const auto& action : actions) {
    EXPECT_EQ(journal.count(action), c.action == action ? 1u : 0u) << action;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SyncPassActionTest,
    testing::Values(ActionCase{ResolutionAction::resolve, "Resolving difference: change A", "resolve A"},
                    ActionCase{ResolutionAction::noAction, "No action to take: change A", std::nullopt},
                    ActionCase{ResolutionAction::notPermitted, "Handling missing permission: change A",
                               "handleNotPermitted A"},
                    ActionCase{ResolutionAction::requestConfirmation, "Requesting confirmation: change A",
                               "requestConfirmation A"},
                    ActionCase{ResolutionAction::revert, "Reverting: change A", "revert A"},
                    ActionCase{ResolutionAction::hide, "Marking as hidden: change A", "hide A"}));

TEST_F(SyncPassTest, AFailedChangeIsRecordedWithoutResolvedAndTheNextChangeStillRuns) {
  auto failing = change("A");
  failing->failure = "Upload failed";
  runPass({.diffs = {failing, change("B")}});

  EXPECT_THAT(passLines(), ElementsAre("Resolving difference: change A", "[!] Change A failed: Upload failed",
                                       "Resolving difference: change B", "Resolved: change B"));
  const auto entries = journal.entries();
  const auto first = std::find(entries.begin(), entries.end(), "resolve A");
  ASSERT_NE(first, entries.end());
  ASSERT_GE(entries.end() - first, 5);
  EXPECT_THAT(std::vector(first, first + 5), ElementsAre("resolve A", "recordFailure A: Upload failed", "checkAllowed B",
                                                         "resolve B", "showPendingDialogs"));
}

// A change's request renewed the access on its way and the provider refused that for good: no
// further change starts, and the user is signed out before the main window opens.
TEST_F(SyncPassTest, AChangeWhoseRenewalWasRefusedForGoodEndsThePassAndSignsOut) {
  auto refused = change("A");
  refused->thrown = std::make_exception_ptr(
      Api::SignInRequiredError(std::make_exception_ptr(std::runtime_error("renewed for another user"))));
  runPass({.diffs = {refused, change("B")}});

  EXPECT_EQ(journal.count("checkAllowed B"), 0u);
  EXPECT_EQ(journal.count("showPendingDialogs"), 0u);
  EXPECT_EQ(journal.count("signOutAfterRefusedAccess off main"), 1u);
  EXPECT_EQ(journal.count("showMainWindow on main"), 1u);
  EXPECT_EQ(log.count("Aborting sync, no active user"), 1u);
  EXPECT_FALSE(supervisor.isActive());
}

TEST_F(SyncPassTest, AChangeRefusedItsAccessForGoodIsRecordedAndEndsThePassForASignIn) {
  auto refused = change("A");
  refused->thrown = std::make_exception_ptr(Api::AccessRejectedError::renewedTokenRefused());
  runPass({.diffs = {refused, change("B")}});

  EXPECT_THAT(passLines(), ElementsAre("Resolving difference: change A",
                                       "[!] Change A failed: The service refused the access token also after it was renewed",
                                       "[!] Aborting sync, no active user", "Sync watchers paused"));
  EXPECT_EQ(journal.count("recordFailure A: The service refused the access token also after it was renewed"), 1u);
  EXPECT_EQ(journal.count("checkAllowed B"), 0u);
  EXPECT_EQ(journal.count("showPendingDialogs"), 0u);
  EXPECT_EQ(journal.count("showMainWindow on main"), 1u);
  EXPECT_FALSE(supervisor.isActive());
}

// A change that gives only what every change must give, and yet is asked to hide.
class ChangeWithoutHide final : public Diff {
 public:
  explicit ChangeWithoutHide(test::Journal& journal) : journal_(journal) {}
  void resolve() override { journal_.add("resolve"); }
  ResolutionAction checkAllowed() noexcept override { return ResolutionAction::hide; }
  void recordFailure(const std::exception_ptr& error) noexcept override {
    try {
      std::rethrow_exception(error);
    } catch (const DiffError& diffError) {
      journal_.add(diffError == DiffError(DiffError::actionNotImplemented) ? "recorded: not implemented"
                                                                           : "recorded: other DiffError");
    } catch (...) {
      journal_.add("recorded: other error");
    }
  }
  std::string logDescription() const override { return "bare change"; }
  std::string errorDescription() const override { return "Bare change failed"; }
  ResolutionPriority priority() const override { return ResolutionPriority::assets; }

 private:
  test::Journal& journal_;
};

TEST_F(SyncPassTest, AnActionTheChangeDoesNotImplementFailsLikeAnyOtherAction) {
  runPass({.diffs = {std::make_shared<ChangeWithoutHide>(journal)}});

  EXPECT_THAT(passLines(), ElementsAre("Marking as hidden: bare change",
                                       "[!] Bare change failed: Diff action is not implemented for this type of diff"));
  EXPECT_EQ(journal.count("recorded: not implemented"), 1u);
}

TEST_F(SyncPassTest, AnEmptyServerGetsTheWelcomeWindowOnTheMainThreadBeforeAnyChange) {
  runPass({.diffs = {change("A")}, .serverListsAreEmpty = true});

  const auto entries = journal.entries();
  const auto welcome = std::find(entries.begin(), entries.end(), "showWelcomeWindowIfNeeded on main");
  ASSERT_NE(welcome, entries.end());
  EXPECT_LT(welcome, std::find(entries.begin(), entries.end(), "checkAllowed A"));
}

TEST_F(SyncPassTest, AServerThatHoldsSomethingGetsNoWelcomeWindow) {
  runPass({.diffs = {change("A")}, .serverListsAreEmpty = false});
  EXPECT_EQ(journal.count("showWelcomeWindowIfNeeded on main"), 0u);
}

struct AbortCase {
  std::string name;
  std::function<void(test::FakeUser& user, test::FakeCurrentUser& currentUser, DetectionScript& script)> arrange;
  std::string line;  // with the level's prefix
  bool pauses;
  bool detects;
  // Only a new sign-in brings the access back: the user is signed out.
  bool signsOut = false;
};

void PrintTo(const AbortCase& c, std::ostream* out) { *out << c.name; }

class SyncPassAbortTest : public SyncPassTest, public testing::WithParamInterface<AbortCase> {};

TEST_P(SyncPassAbortTest, AnAbortedPassLogsWhyPausesOnlyWhenItMustAndOpensNoDialogs) {
  const auto& c = GetParam();
  DetectionScript script{.diffs = {change("A")}};
  c.arrange(*user, currentUser, script);
  runPass(script);

  EXPECT_THAT(passLines(), testing::Contains(c.line));
  EXPECT_EQ(log.count("Full sync completed"), 1u);
  EXPECT_EQ(journal.count("detect"), c.detects ? 1u : 0u);
  EXPECT_EQ(journal.count("collectDiffs"), 0u);
  EXPECT_EQ(journal.count("showPendingDialogs"), 0u);

  EXPECT_EQ(supervisor.isActive(), !c.pauses);
  EXPECT_EQ(log.count("Sync watchers paused"), c.pauses ? 1u : 0u);
  EXPECT_EQ(observer.isActive(), !c.pauses);
  EXPECT_FALSE(observer.isPerformingSync());
  EXPECT_EQ(observer.lastSync(), clock.now());
}

TEST_P(SyncPassAbortTest, OnlyAMissingOrExpiredUserOpensTheMainWindow) {
  const auto& c = GetParam();
  DetectionScript script;
  c.arrange(*user, currentUser, script);
  runPass(script);

  // Only a user without access that works has to sign in again.
  const bool signInAgain = c.line == "[!] Aborting sync, no active user";
  EXPECT_EQ(journal.count("showMainWindow on main"), signInAgain ? 1u : 0u);
  EXPECT_EQ(journal.count("store object 1 for user-1"), c.detects ? 1u : 0u);
}

TEST_P(SyncPassAbortTest, OnlyARefusalForGoodSignsTheUserOutBeforeTheWindowOpens) {
  const auto& c = GetParam();
  DetectionScript script;
  c.arrange(*user, currentUser, script);
  runPass(script);

  EXPECT_EQ(journal.count("signOutAfterRefusedAccess off main"), c.signsOut ? 1u : 0u);
  if (!c.signsOut) return;
  const auto entries = journal.entries();
  const auto signOut = std::find(entries.begin(), entries.end(), "signOutAfterRefusedAccess off main");
  EXPECT_LT(signOut, std::find(entries.begin(), entries.end(), "showMainWindow on main"));
  EXPECT_FALSE(supervisor.isActive());
}

INSTANTIATE_TEST_SUITE_P(
    Aborts, SyncPassAbortTest,
    testing::Values(
        AbortCase{"NoUser", [](auto&, auto& currentUser, auto&) { currentUser.set(nullptr); },
                  "[!] Aborting sync, no active user", true, false},
        // The renewal could not be had (no answer from the provider): the user stays signed in.
        AbortCase{"AccessNotRenewed", [](auto& user, auto&, auto&) { user.failRefresh = true; },
                  "[!] Aborting sync, no active user", true, false},
        // The provider forgot the grant, or renewed it into another user's token.
        AbortCase{"AccessRenewalRefusedForGood",
                  [](auto& user, auto&, auto&) {
                    user.refreshFailure = std::make_exception_ptr(
                        Api::SignInRequiredError(std::make_exception_ptr(std::runtime_error("invalid_grant"))));
                  },
                  "[!] Aborting sync, no active user", true, false, true},
        // The service refused the token and its renewal did not mend that.
        AbortCase{"AccessRejectedWhileListing",
                  [](auto&, auto&, auto& script) {
                    script.failure = std::make_exception_ptr(Api::AccessRejectedError::renewedTokenRefused());
                  },
                  "[!] Aborting sync, no active user", true, true, true},
        AbortCase{"AccessRejectedAndItsRenewalRefusedForGood",
                  [](auto&, auto&, auto& script) {
                    script.failure = std::make_exception_ptr(
                        Api::AccessRejectedError::renewalFailed(std::make_exception_ptr(Api::SignInRequiredError(
                            std::make_exception_ptr(std::runtime_error("renewed for another user"))))));
                  },
                  "[!] Aborting sync, no active user", true, true, true},
        AbortCase{"AccessRejectedAndItsRenewalUnreachable",
                  [](auto&, auto&, auto& script) {
                    script.failure = std::make_exception_ptr(Api::AccessRejectedError::renewalFailed(
                        std::make_exception_ptr(std::runtime_error("Couldn't connect to server"))));
                  },
                  "[!] Aborting sync, no active user", true, true},
        AbortCase{"ServerListFailed",
                  [](auto&, auto&, auto& script) { script.failure = std::make_exception_ptr(test::FakeApiError()); },
                  "[!!] Aborting sync, could not retrieve list from API: The request failed with status code 500", false,
                  true},
        AbortCase{"FolderListingFailed",
                  [](auto&, auto&, auto& script) { script.failure = std::make_exception_ptr(test::FakeListingError()); },
                  "[!!] Aborting sync, could not load file listing from disk: Sync directory does not exist", true, true},
        AbortCase{"OtherFailure",
                  [](auto&, auto&, auto& script) {
                    script.failure = std::make_exception_ptr(std::runtime_error("database disk image is malformed"));
                  },
                  "[!!] Aborting sync, could not load data sources: database disk image is malformed", false, true}),
    [](const testing::TestParamInfo<AbortCase>& info) { return info.param.name; });

// The fakes a step failure is set up on.
struct StepFakes {
  test::FakeAppDelegate& appDelegate;
  test::FakeCurrentUser& currentUser;
  test::FakeStoreObjects& storeObjects;
  test::FakeConfirmations& confirmations;
};

struct StepFailureCase {
  std::string name;
  // Shapes the failing pass's detection.
  std::function<void(DetectionScript& script, test::Journal& journal)> script;
  // Makes the step throw (`fail`) or work again.
  std::function<void(StepFakes& fakes, bool fail)> set;
  std::string line;  // with the level's prefix
  // The failing pass still carries out the other changes and opens the dialogs.
  bool carriesOn;
};

void PrintTo(const StepFailureCase& c, std::ostream* out) { *out << c.name; }

class SyncPassStepFailureTest : public SyncPassTest, public testing::WithParamInterface<StepFailureCase> {};

TEST_P(SyncPassStepFailureTest, AStepThatThrowsEndsOnlyItsPassAndTheNextPassRuns) {
  const auto& c = GetParam();
  DetectionScript failing{.diffs = {change("A"), change("B")}};
  if (c.script) c.script(failing, journal);
  detectors.script({{}, failing});
  StepFakes fakes{appDelegate, currentUser, storeObjects, confirmations};

  supervisor.start();
  settle();
  const auto dialogsBefore = journal.count("showPendingDialogs");
  if (c.set) c.set(fakes, true);
  supervisor.requestSync(SyncSupervisor::SyncReason::userInput);
  settle();

  EXPECT_EQ(log.count("Full sync completed"), 2u) << "the failing pass returned";
  EXPECT_THAT(passLines(), testing::Contains(c.line));
  EXPECT_EQ(journal.count("resolve B"), c.carriesOn ? 1u : 0u);
  EXPECT_EQ(journal.count("showPendingDialogs") - dialogsBefore, c.carriesOn ? 1u : 0u);
  EXPECT_TRUE(supervisor.isActive()) << "only the pass ended";
  EXPECT_FALSE(observer.isPerformingSync());

  if (c.set) c.set(fakes, false);
  detectors.script({{.diffs = {change("C")}}});
  const auto dialogsAfterFailure = journal.count("showPendingDialogs");
  supervisor.requestSync(SyncSupervisor::SyncReason::userInput);
  settle();

  EXPECT_EQ(log.count("Full sync completed"), 3u);
  EXPECT_EQ(journal.count("resolve C"), 1u);
  EXPECT_EQ(journal.count("showPendingDialogs") - dialogsAfterFailure, 1u) << "the later pass ran to its end";
}

const std::string kWriteFailure = "The defaults file could not be written";

INSTANTIATE_TEST_SUITE_P(
    Steps, SyncPassStepFailureTest,
    testing::Values(
        StepFailureCase{"VersionCheck", {},
                        [](auto& fakes, bool fail) {
                          fakes.appDelegate.versionCheckFailure = fail ? std::optional(kWriteFailure) : std::nullopt;
                        },
                        "[!!!] Aborting sync, could not check the app version: " + kWriteFailure, false},
        StepFailureCase{"ReadingTheUser", {},
                        [](auto& fakes, bool fail) {
                          fakes.currentUser.failReads(fail ? std::optional(kWriteFailure) : std::nullopt);
                        },
                        "[!!!] Aborting sync after an unexpected error: " + kWriteFailure, false},
        StepFailureCase{"MakingTheStoreObject", {},
                        [](auto& fakes, bool fail) {
                          fakes.storeObjects.failure =
                              fail ? std::optional<std::string>("unable to open database file") : std::nullopt;
                        },
                        "[!!] Aborting sync, could not load data sources: unable to open database file", false},
        StepFailureCase{"WelcomeWindow", [](auto& script, auto&) { script.serverListsAreEmpty = true; },
                        [](auto& fakes, bool fail) {
                          fakes.appDelegate.welcomeWindowFailure = fail ? std::optional(kWriteFailure) : std::nullopt;
                        },
                        "[!!!] Aborting sync, could not show the welcome window: " + kWriteFailure, false},
        StepFailureCase{"CollectingTheChanges",
                        [](auto& script, auto&) {
                          script.collectFailure = std::make_exception_ptr(std::runtime_error("bad_alloc"));
                        },
                        {}, "[!!!] Aborting sync, could not collect the changes: bad_alloc", false},
        // Its own failure handling fails too; the pass goes on with the next change.
        StepFailureCase{"AChange",
                        [](auto& script, auto& journal) {
                          auto broken = std::make_shared<ScriptedDiff>("A", journal);
                          broken->descriptionFailure = "invalid UTF-8";
                          script.diffs.front() = broken;
                        },
                        {}, "[!!!] Could not carry out a change: invalid UTF-8", true},
        StepFailureCase{"PendingDialogs", {},
                        [](auto& fakes, bool fail) {
                          fakes.confirmations.failure = fail ? std::optional(kWriteFailure) : std::nullopt;
                        },
                        "[!!!] Could not show the pending delete dialogs: " + kWriteFailure, true}),
    [](const testing::TestParamInfo<StepFailureCase>& info) { return info.param.name; });

TEST_F(SyncPassTest, ARefusedRenewalIsNotLogged) {
  user->failRefresh = true;
  runPass({});
  for (const auto& text : log.texts()) EXPECT_THAT(text, testing::Not(testing::HasSubstr("revoked")));
  EXPECT_FALSE(log.find("Aborting sync, no active user")->context);
}

// A change that reports item statuses as it goes, as the file changes do.
class StatusReportingChange final : public Diff {
 public:
  StatusReportingChange(SyncStatusWriter& statuses, std::filesystem::path item)
      : statuses_(statuses), item_(std::move(item)) {}
  void resolve() override {
    statuses_.writeSyncStatus(item_, SyncStatus::uploading);
    statuses_.writeSyncStatus(item_, SyncStatus::inSync);
  }
  void recordFailure(const std::exception_ptr&) noexcept override {}
  std::string logDescription() const override { return "reporting " + item_.string(); }
  std::string errorDescription() const override { return "reporting failed"; }
  ResolutionPriority priority() const override { return ResolutionPriority::assets; }

 private:
  SyncStatusWriter& statuses_;
  std::filesystem::path item_;
};

TEST_F(SyncPassTest, APassEndsByWritingTheStatusesItsChangesLeftWaiting) {
  // All within one second of the clock: only the first status reaches the file on its own.
  runPass({.diffs = {std::make_shared<StatusReportingChange>(statuses, "/home/ada/Tessary/a.txt"),
                     std::make_shared<StatusReportingChange>(statuses, "/home/ada/Tessary/b.txt")}});

  const auto written = appGroup.stringDictionary(SyncStatusWriter::kStatusDictKey);
  ASSERT_TRUE(written);
  EXPECT_THAT(*written, ElementsAre(testing::Pair("file:///home/ada/Tessary/a.txt", "Synced"),
                                    testing::Pair("file:///home/ada/Tessary/b.txt", "Synced")));
}

}  // namespace
}  // namespace tessary
