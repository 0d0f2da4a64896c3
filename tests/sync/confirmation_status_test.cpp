/*
 * Checks how delete confirmations move through the registry. A request marks an item as needed;
 * showPendingDialogs puts the needed items into one dialog per option set, in the order first
 * requested, and marks them pending. An answer gives every item of that dialog the chosen status
 * and requests one sync pass; the status lapses back to unneeded once more than 90 seconds have
 * passed on the manual clock. A window closed without an answer, or one that fails to open, leaves
 * its items needed for the next showPendingDialogs, and answers to a closed or unknown dialog are
 * ignored.
 */
#include "sync/confirmation_status.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/event_loop_main_actor.h"
#include "foundation/manual_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_for.h"
#include "tests/sync/change_service_fakes.h"

namespace tessary::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Option = ConfirmationStatus::Option;
using Status = ConfirmationStatus::Status;

// File items are offered revert and allow; project items are offered hide as well.
const std::vector<Option> kFileOptions = {Option::revert, Option::allow};
const std::vector<Option> kProjectOptions = {Option::revert, Option::allow, Option::hide};

// The registry over a manual clock, with this test's thread as the main thread.
class ConfirmationStatusTest : public ::testing::Test {
 protected:
  // The registry is declared last, so the log capture, clock, main actor, dialogs and sync
  // requester it is given are all built before it.
  ScopedLogCapture capture;
  ManualClock clock;
  EventLoopMainActor mainActor;
  FakeDeleteDialogWindows dialogs;
  RecordingSyncRequester syncs;
  // The registry is given the manual clock, the main actor, the fake dialogs and the recording
  // requester, so time, threading, windows and pass requests are all under the test's control.
  ConfirmationStatus registry{{clock, mainActor, dialogs, syncs}};
};

TEST_F(ConfirmationStatusTest, AnItemNeverRequestedNeedsNothingAndNoDialogOpens) {
  EXPECT_EQ(registry.status("a1"), Status::unneeded);
  registry.showPendingDialogs();
  EXPECT_THAT(dialogs.opened(), IsEmpty());
}

TEST_F(ConfirmationStatusTest, RequestsWithTheSameOptionsShareOneDialogInTheOrderTheyCame) {
  registry.request("f3", "Album/c.txt", kFileOptions);
  registry.request("f1", "a.txt", kFileOptions);
  registry.request("p1", "Album", kProjectOptions);
  // Listed as {allow, revert}, yet it joins the first dialog: options compare as a set, not as a
  // list.
  registry.request("f2", "Album/b.txt", {Option::allow, Option::revert});
  // A second request before the dialog keeps the first name and options.
  registry.request("f1", "renamed.txt", kProjectOptions);
  // The later request for "f1" left it needed with its first name, which the dialog below shows as
  // "a.txt".
  EXPECT_EQ(registry.status("f1"), Status::needed);

  registry.showPendingDialogs();

  const auto opened = dialogs.opened();
  ASSERT_EQ(opened.size(), 2u);
  // Items appear in the order first requested: "f3", "f1", then "f2".
  EXPECT_THAT(opened[0].deletedItems, ElementsAre("Album/c.txt", "a.txt", "Album/b.txt"));
  EXPECT_EQ(opened[0].enabledOptions, (std::set<Option>{Option::revert, Option::allow}));
  EXPECT_THAT(opened[1].deletedItems, ElementsAre("Album"));
  EXPECT_EQ(opened[1].enabledOptions, (std::set<Option>{Option::revert, Option::allow, Option::hide}));
  EXPECT_NE(opened[0].id, opened[1].id);
  // Showing moves every listed item from needed to pending.
  for (const auto* id : {"f1", "f2", "f3", "p1"}) EXPECT_EQ(registry.status(id), Status::pending) << id;

  // Each entry goes into exactly one dialog; a request while it is shown changes nothing.
  registry.request("f1", "again.txt", kFileOptions);
  registry.showPendingDialogs();
  EXPECT_EQ(dialogs.opened().size(), 2u);
  EXPECT_EQ(registry.status("f1"), Status::pending);
}

TEST_F(ConfirmationStatusTest, AnAnswerCountsForEveryItemOfItsDialogForNinetySeconds) {
  struct Case {
    Option option;
    Status status;
  };
  const std::vector<Case> cases = {
      {Option::allow, Status::allowed}, {Option::revert, Status::revert}, {Option::hide, Status::hide}};
  // The same registry and clock serve every round, so dialogs and sync requests pile up across
  // rounds.
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const auto& testCase = cases[index];
    SCOPED_TRACE(static_cast<int>(testCase.option));
    const std::string a = "a" + std::to_string(index), b = "b" + std::to_string(index),
                      other = "p" + std::to_string(index);
    registry.request(a, a, kFileOptions);
    registry.request(b, b, kFileOptions);
    registry.request(other, other, kProjectOptions);
    registry.showPendingDialogs();
    const auto opened = dialogs.opened();
    // Each round opens a file dialog and then a project dialog, so this round's file dialog is
    // second from last. In the second round four have opened, and the file dialog has index 2.
    const std::size_t files = opened.size() - 2;

    dialogs.press(files, testCase.option);

    EXPECT_EQ(registry.status(a), testCase.status);
    EXPECT_EQ(registry.status(b), testCase.status);
    // The other dialog's item still waits for its own answer.
    EXPECT_EQ(registry.status(other), Status::pending);
    // One pass is requested per answer: after the round with index 1 there are two requests.
    EXPECT_EQ(syncs.requests().size(), index + 1);
    EXPECT_EQ(syncs.requests().back(), SyncReason::userInput);

    // The answer counts at exactly 90 seconds and lapses one millisecond later, for both items of
    // the dialog. The unanswered project item stays pending.
    clock.advance(std::chrono::seconds(90));
    EXPECT_EQ(registry.status(a), testCase.status) << "still valid at exactly 90 seconds";
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(registry.status(a), Status::unneeded);
    EXPECT_EQ(registry.status(b), Status::unneeded);
    EXPECT_EQ(registry.status(other), Status::pending);
  }
}

// Once the dialog is answered, a second press, a close, and an answer to an id never opened all
// leave the status and the request count as they were.
TEST_F(ConfirmationStatusTest, ASecondAnswerOrAnUnknownDialogChangesNothingAndRequestsNoPass) {
  registry.request("a1", "a.txt", kFileOptions);
  registry.showPendingDialogs();
  dialogs.press(0, Option::allow);
  ASSERT_EQ(syncs.requests().size(), 1u);

  dialogs.press(0, Option::revert);
  dialogs.close(0);
  registry.answer(Option::revert, "not-a-dialog");

  EXPECT_EQ(registry.status("a1"), Status::allowed);
  EXPECT_EQ(syncs.requests().size(), 1u);
}

// A request while an answer still counts leaves the answer alone. Once it has lapsed, the item is
// needed again under its new name.
TEST_F(ConfirmationStatusTest, AnExpiredAnswerIsAskedForAgainInANewDialog) {
  registry.request("a1", "a.txt", kFileOptions);
  registry.showPendingDialogs();
  dialogs.press(0, Option::allow);

  // While the answer counts, a request keeps it.
  registry.request("a1", "b.txt", kFileOptions);
  EXPECT_EQ(registry.status("a1"), Status::allowed);

  // 91 seconds is past the 90-second limit, so the earlier "allow" no longer counts.
  clock.advance(std::chrono::seconds(91));
  registry.request("a1", "b.txt", kFileOptions);
  EXPECT_EQ(registry.status("a1"), Status::needed);
  registry.showPendingDialogs();

  const auto opened = dialogs.opened();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_THAT(opened[1].deletedItems, ElementsAre("b.txt"));
  EXPECT_EQ(registry.status("a1"), Status::pending);
}

// The fake answers inside open, before it returns. The registry must therefore already know the
// dialog's id and items when it calls open.
TEST_F(ConfirmationStatusTest, AnAnswerGivenBeforeTheWindowFinishedOpeningIsKept) {
  dialogs.answerAtOnce = Option::revert;
  registry.request("a1", "a.txt", kFileOptions);

  registry.showPendingDialogs();

  EXPECT_EQ(registry.status("a1"), Status::revert);
  EXPECT_THAT(syncs.requests(), ElementsAre(SyncReason::userInput));
}

// Closing without an answer puts both items back to needed, to be offered again in their original
// order.
TEST_F(ConfirmationStatusTest, AWindowClosedWithoutAnAnswerOffersItsItemsAgainAtTheNextPass) {
  registry.request("a1", "a.txt", kFileOptions);
  registry.request("a2", "b.txt", kFileOptions);
  registry.showPendingDialogs();

  dialogs.close(0);

  // No pass is requested: the dialog opens again at the end of the next one, not at once.
  EXPECT_THAT(syncs.requests(), IsEmpty());
  EXPECT_EQ(registry.status("a1"), Status::needed);
  registry.showPendingDialogs();
  const auto opened = dialogs.opened();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_THAT(opened[1].deletedItems, ElementsAre("a.txt", "b.txt"));

  // The closed dialog's buttons are gone with it.
  registry.answer(Option::allow, opened[0].id);
  EXPECT_EQ(registry.status("a1"), Status::pending);
  dialogs.press(1, Option::allow);
  EXPECT_EQ(registry.status("a1"), Status::allowed);
}

// A throwing open is logged with its message and leaves the item needed, so the next call opens it
// once the failure is cleared.
TEST_F(ConfirmationStatusTest, AWindowThatCannotOpenLeavesItsItemsForTheNextPass) {
  registry.request("a1", "a.txt", kFileOptions);
  dialogs.failure = "no display";

  registry.showPendingDialogs();

  EXPECT_EQ(registry.status("a1"), Status::needed);
  EXPECT_TRUE(capture.log().contains("[!!!] Could not open a delete dialog: no display"));
  dialogs.failure.reset();
  registry.showPendingDialogs();
  ASSERT_EQ(dialogs.opened().size(), 1u);
  EXPECT_EQ(registry.status("a1"), Status::pending);
}

// showPendingDialogs runs on another thread. The window must be opened by the main actor, which is
// this test thread.
TEST_F(ConfirmationStatusTest, WindowsOpenOnTheMainThreadWhileThePassWaits) {
  registry.request("a1", "a.txt", kFileOptions);

  // The pass's thread blocks until the main thread opened the window.
  auto pass = std::async(std::launch::async, [this] { registry.showPendingDialogs(); });
  // Runs work posted to the main actor on this thread until a dialog has opened or
  // kGenerousTimeout passes. Only after that can the pass's call return.
  ASSERT_TRUE(mainActor.runUntil([&] { return !dialogs.opened().empty(); }, kGenerousTimeout));
  pass.get();
  EXPECT_EQ(registry.status("a1"), Status::pending);
}

}  // namespace
}  // namespace tessary::test
