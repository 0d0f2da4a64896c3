// Uploads and downloads of one priority resolved side by side by the pass, over scripted changes
// that wait at gates: which changes are in flight together is forced, never raced.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/access_rejected_error.h"
#include "sync/pass/sync_pass.h"
#include "sync/transfer_slots.h"
#include "tests/sync/sync_supervisor_fixture.h"

namespace tessary {
namespace {

using test::Gate;
using test::ScriptedDiff;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::UnorderedElementsAre;

// The threads of a run come to their slots in any order; the transfers still start in the order of
// their changes. One slot, so each turn also waits for the one before it to end.
TEST(TransferSlotsTest, TurnsAreTakenInOrderWhicheverThreadComesFirst) {
  TransferSlots slots(1);
  std::mutex mutex;
  std::vector<std::size_t> order;
  const auto takeTurn = [&](std::size_t turn) {
    const TransferSlots::Slot slot = slots.take(turn);
    const std::lock_guard lock(mutex);
    order.push_back(turn);
  };
  std::atomic<int> arriving = 0;
  std::vector<std::thread> later;
  for (const std::size_t turn : {3, 2, 1}) {
    later.emplace_back([&, turn] {
      ++arriving;
      takeTurn(turn);
    });
  }
  ASSERT_TRUE(test::waitFor([&] { return arriving == 3; }));
  takeTurn(0);
  for (auto& thread : later) thread.join();
  EXPECT_THAT(order, ElementsAre(0, 1, 2, 3));
}

// A change takes its slot only when it goes on the wire: turns taken late still go in order, a turn
// that ends without going on the wire lets the turns after it go, and passing a turn on needs no
// free slot. One slot, so each turn also waits for the one before it to end.
TEST(TransferSlotsTest, TurnsTakenLateGoInOrderAndTurnsNeverTakenLetTheNextGo) {
  TransferSlots slots(1);
  std::mutex mutex;
  std::vector<std::size_t> order;
  const auto takeLate = [&](TransferSlots::Slot& slot, std::size_t turn) {
    slot.take();
    {
      const std::lock_guard lock(mutex);
      order.push_back(turn);
    }
    slot.release();
  };
  TransferSlots::Slot second = slots.turn(1);
  TransferSlots::Slot third = slots.turn(2);
  std::thread secondTakes;
  std::thread thirdTakes;
  {
    const TransferSlots::Slot first = slots.turn(0);
    std::atomic<int> arriving = 0;
    thirdTakes = std::thread([&] {
      ++arriving;
      takeLate(third, 2);
    });
    secondTakes = std::thread([&] {
      ++arriving;
      takeLate(second, 1);
    });
    EXPECT_TRUE(test::waitFor([&] { return arriving == 2; }));
    // Neither may go before turn 0 is taken or passed on.
    const std::lock_guard lock(mutex);
    EXPECT_TRUE(order.empty());
  }  // turn 0 ends, never on the wire
  secondTakes.join();
  thirdTakes.join();
  EXPECT_THAT(order, ElementsAre(1, 2));

  // The one slot is held: turn 4 passes on all the same, and turn 5 then waits for the slot only.
  TransferSlots::Slot held = slots.take(3);
  std::thread([&] { slots.turn(4).release(); }).join();
  held.release();
  EXPECT_TRUE(slots.take(5).held());
}

class SyncPassTransfersTest : public test::SyncSupervisorFixture {
 protected:
  std::shared_ptr<ScriptedDiff> transfer(const std::string& name,
                                         ResolutionPriority priority = ResolutionPriority::assets) {
    auto diff = std::make_shared<ScriptedDiff>(name, journal, ResolutionAction::resolve, priority);
    diff->transfer = true;
    return diff;
  }

  // A transfer that waits at `gate` in its action and then notes that it finished.
  std::shared_ptr<ScriptedDiff> heldTransfer(const std::string& name, const std::shared_ptr<Gate>& gate) {
    auto diff = transfer(name);
    diff->duringAction = [this, name, gate] {
      gate->pass();
      journal.add("finished " + name);
    };
    return diff;
  }

  // Starts a pass; the test waits for it with settle().
  void startPass(std::vector<std::shared_ptr<Diff>> diffs) {
    detectors.script({{.diffs = std::move(diffs)}});
    supervisor.start();
  }

  std::size_t passLinesWith(const std::string& text) const {
    std::size_t found = 0;
    for (const auto& line : log.lines()) found += line.text().find(text) != std::string::npos ? 1 : 0;
    return found;
  }
};

TEST_F(SyncPassTransfersTest, AtMostFourTransfersAreInFlightAtOnce) {
  const auto gate = makeGate();
  std::vector<std::shared_ptr<Diff>> diffs;
  for (const std::string name : {"A", "B", "C", "D", "E", "F"}) diffs.push_back(heldTransfer(name, gate));
  startPass(diffs);

  ASSERT_TRUE(gate->awaitArrivals(4)) << "the transfers did not run side by side";
  // Four wait at the gate: no fifth may have started.
  std::size_t started = 0;
  for (const std::string name : {"A", "B", "C", "D", "E", "F"}) started += journal.count("resolve " + name);
  EXPECT_EQ(started, 4u);

  gate->open();
  settle();
  for (const std::string name : {"A", "B", "C", "D", "E", "F"}) {
    EXPECT_EQ(journal.count("finished " + name), 1u) << name;
    EXPECT_EQ(passLinesWith("Resolved: change " + name), 1u) << name;
  }
  EXPECT_EQ(journal.count("showPendingDialogs"), 1u);
}

// Downloads whose bytes have arrived give their slots to the next transfers while they finish on
// disk: more of them than there are slots finish side by side, and the pass still waits for all.
TEST_F(SyncPassTransfersTest, TransfersThatGaveTheirSlotsBackLetTheNextStartWhileTheyFinish) {
  const auto gate = makeGate();
  std::vector<std::shared_ptr<Diff>> diffs;
  for (const std::string name : {"A", "B", "C", "D", "E", "F"}) {
    auto diff = heldTransfer(name, gate);
    diff->givesSlotBackAtOnce = true;
    diffs.push_back(diff);
  }
  diffs.push_back(std::make_shared<ScriptedDiff>("N", journal));
  startPass(diffs);

  ASSERT_TRUE(gate->awaitArrivals(6)) << "a finishing transfer kept its slot";
  EXPECT_EQ(journal.count("checkAllowed N"), 0u) << "a change started while the run was in flight";
  gate->open();
  settle();
  for (const std::string name : {"A", "B", "C", "D", "E", "F"}) {
    EXPECT_EQ(passLinesWith("Resolved: change " + name), 1u) << name;
  }
  EXPECT_EQ(journal.count("resolve N"), 1u);
}

// With a limit of one, the pass carries out every change in turn on its own thread, as before
// transfers ran side by side: each change is asked for its action just before it runs.
TEST_F(SyncPassTransfersTest, WithALimitOfOneEveryTransferRunsInTurnOnThePassThread) {
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::vector<std::shared_ptr<Diff>> diffs;
  for (const std::string name : {"A", "B", "C", "D", "E", "F"}) {
    auto diff = transfer(name);
    diff->duringAction = [&, name] {
      const std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
      journal.add("finished " + name);
    };
    diffs.push_back(diff);
  }
  detectors.script({{.diffs = diffs}});
  const SyncSupervisorDependencies oneAtATime = dependencies(1);

  SyncPass(oneAtATime, [] {}, [] {}).run();

  EXPECT_THAT(threads, ElementsAre(std::this_thread::get_id()));
  std::vector<std::string> expected;
  for (const std::string name : {"A", "B", "C", "D", "E", "F"}) {
    for (const std::string step : {"checkAllowed ", "resolve ", "finished "}) expected.push_back(step + name);
  }
  const auto entries = journal.entries();
  const auto first = std::find(entries.begin(), entries.end(), "checkAllowed A");
  ASSERT_GE(std::distance(first, entries.end()), 18);
  EXPECT_THAT(std::vector<std::string>(first, first + 18), ElementsAreArray(expected));
}

// A run of transfers ends at any other change, at a transfer that does not resolve, and at the next
// priority; what follows starts only once the run is done.
TEST_F(SyncPassTransfersTest, ARunOfTransfersEndsBeforeTheNextOtherChangeOrPriority) {
  const auto gate = makeGate();
  auto other = std::make_shared<ScriptedDiff>("N", journal);
  auto notPermittedTransfer = std::make_shared<ScriptedDiff>("P", journal, ResolutionAction::notPermitted);
  notPermittedTransfer->transfer = true;
  startPass({heldTransfer("A", gate), heldTransfer("B", gate), other, notPermittedTransfer, transfer("C"),
             transfer("D", ResolutionPriority::databaseConsistency)});

  ASSERT_TRUE(gate->awaitArrivals(2)) << "the two transfers did not run side by side";
  EXPECT_EQ(journal.count("checkAllowed N"), 0u) << "a change started while the run was in flight";
  gate->open();
  settle();

  const auto entries = journal.entries();
  const auto run = std::find(entries.begin(), entries.end(), "checkAllowed A");
  ASSERT_GE(std::distance(run, entries.end()), 6);
  EXPECT_THAT(std::vector<std::string>(run, run + 6),
              UnorderedElementsAre("checkAllowed A", "checkAllowed B", "resolve A", "resolve B", "finished A",
                                   "finished B"));
  EXPECT_THAT(std::vector<std::string>(run + 6, entries.end()),
              ElementsAre("checkAllowed N", "resolve N", "checkAllowed P", "handleNotPermitted P", "checkAllowed C",
                          "resolve C", "checkAllowed D", "resolve D", "showPendingDialogs", "detector 1 released",
                          "store object 1 released"));
}

// A first sync of many files is one long run of transfers: each change is let go once it ran, not
// when its run or the pass ends, so what the pass holds shrinks as it goes.
TEST_F(SyncPassTransfersTest, EachChangeIsLetGoOnceItRan) {
  const auto gate = makeGate();
  detectors.script({{.makeDiffs = [this, gate] {
    const auto released = [](std::shared_ptr<ScriptedDiff> diff) {
      diff->journalsRelease = true;
      return diff;
    };
    return std::vector<std::shared_ptr<Diff>>{released(std::make_shared<ScriptedDiff>("N", journal)),
                                              released(transfer("A")), released(heldTransfer("B", gate)),
                                              released(std::make_shared<ScriptedDiff>("M", journal))};
  }}});
  supervisor.start();

  ASSERT_TRUE(gate->awaitArrivals(1));
  EXPECT_TRUE(test::waitFor([&] { return journal.count("released A") == 1; }))
      << "A was held while the transfer beside it still ran";
  EXPECT_EQ(journal.count("released B"), 0u);
  gate->open();
  settle();

  const auto entries = journal.entries();
  const auto position = [&](const std::string& entry) {
    return std::distance(entries.begin(), std::find(entries.begin(), entries.end(), entry));
  };
  for (const std::string name : {"N", "A", "B", "M"}) {
    ASSERT_EQ(journal.count("released " + name), 1u) << name;
    EXPECT_LT(position("resolve " + name), position("released " + name)) << name;
  }
  EXPECT_LT(position("released N"), position("checkAllowed A"));
  EXPECT_LT(position("finished B"), position("released B"));
  EXPECT_LT(position("released B"), position("checkAllowed M"));
  EXPECT_LT(position("released M"), position("showPendingDialogs"));
}

// The service refused the access for good to one of four transfers in flight: the other three
// finish and are recorded, no further change starts, and the pass ends for a sign-in.
TEST_F(SyncPassTransfersTest, AnAccessRefusedDuringARunLetsTheRunningFinishAndStartsNoOther) {
  const auto started = makeGate();
  const std::string refusalRecorded =
      "recordFailure A: The service refused the access token also after it was renewed";
  auto refused = transfer("A");
  refused->thrown = std::make_exception_ptr(Api::AccessRejectedError::renewedTokenRefused());
  refused->duringAction = [started] { started->pass(); };
  std::vector<std::shared_ptr<Diff>> diffs{refused};
  for (const std::string name : {"B", "C", "D"}) {
    auto running = transfer(name);
    // Still running when the refusal is recorded.
    running->duringAction = [this, started, refusalRecorded] {
      started->pass();
      ASSERT_TRUE(test::waitFor([&] { return journal.count(refusalRecorded) == 1; }));
    };
    diffs.push_back(running);
  }
  diffs.push_back(transfer("E"));
  diffs.push_back(transfer("F"));
  diffs.push_back(std::make_shared<ScriptedDiff>("G", journal));
  startPass(diffs);

  ASSERT_TRUE(started->awaitArrivals(4));
  started->open();
  settle();

  EXPECT_EQ(journal.count(refusalRecorded), 1u);
  for (const std::string name : {"B", "C", "D"}) {
    EXPECT_EQ(passLinesWith("Resolved: change " + name), 1u) << name;
  }
  for (const std::string name : {"E", "F", "G"}) {
    EXPECT_EQ(journal.count("resolve " + name), 0u) << name << " started after the refusal";
  }
  EXPECT_EQ(journal.count("checkAllowed G"), 0u);
  EXPECT_EQ(passLinesWith("Aborting sync, no active user"), 1u);
  EXPECT_EQ(journal.count("showPendingDialogs"), 0u);
  EXPECT_EQ(journal.count("showMainWindow on main"), 1u);
  EXPECT_FALSE(supervisor.isActive());
}

}  // namespace
}  // namespace tessary
