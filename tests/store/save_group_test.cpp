// Row writes of several threads sharing one save: a group is formed by holding the first save's
// stage until the others wait, never by racing them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "store/save_group.h"
#include "tests/support/wait_for.h"

namespace tessary::store {
namespace {

using testing::ElementsAre;
using testing::UnorderedElementsAre;

struct GroupCase {
  const char* name;
  // The write of this name throws in its stage.
  std::optional<std::string> throwing;
  std::vector<std::string> secondSave;
};

void PrintTo(const GroupCase& c, std::ostream* out) { *out << c.name; }

class SaveGroupTest : public testing::TestWithParam<GroupCase> {};

// A writes first and is held in its stage (under the owner's lock) until B and C wait; B and C then
// share the next save. Each caller returns only once a save that carried its write has run, and a
// stage that throws fails only its own caller.
TEST_P(SaveGroupTest, WritesThatWaitDuringASaveShareTheNextOne) {
  const GroupCase& c = GetParam();
  SaveGroup group;
  std::mutex ownerLock;
  // Under ownerLock: what was staged since the last save, and each save's writes.
  std::vector<std::string> staged;
  std::vector<std::vector<std::string>> saves;
  std::mutex gateMutex;
  std::condition_variable gateOpened;
  bool open = false;
  std::atomic<bool> firstStaging = false;

  struct Outcome {
    bool finished = false;
    std::size_t savesWhenFinished = 0;
    std::optional<std::string> error;
  };
  std::vector<Outcome> outcomes(3);
  const auto write = [&](std::size_t index, const std::string& name) {
    SaveGroup::Write w{.stage =
                           [&, name] {
                             if (name == "A") {
                               firstStaging = true;
                               std::unique_lock lock(gateMutex);
                               gateOpened.wait(lock, [&] { return open; });
                             }
                             if (c.throwing == name) throw std::runtime_error("cannot stage " + name);
                             staged.push_back(name);
                             return true;
                           },
                       .finish =
                           [&, index] {
                             outcomes[index].finished = true;
                             outcomes[index].savesWhenFinished = saves.size();
                           }};
    try {
      group.write(w, ownerLock, [&] {
        saves.push_back(staged);
        staged.clear();
      });
    } catch (const std::exception& error) {
      outcomes[index].error = error.what();
    }
  };

  std::thread first(write, 0, "A");
  ASSERT_TRUE(test::waitFor([&] { return firstStaging.load(); }));
  std::thread second(write, 1, "B");
  std::thread third(write, 2, "C");
  EXPECT_TRUE(test::waitFor([&] { return group.waitingWrites() == 2; }));
  {
    const std::lock_guard lock(gateMutex);
    open = true;
  }
  gateOpened.notify_all();
  first.join();
  second.join();
  third.join();

  ASSERT_EQ(saves.size(), 2u);
  EXPECT_THAT(saves[0], ElementsAre("A"));
  EXPECT_THAT(saves[1], testing::UnorderedElementsAreArray(c.secondSave));
  EXPECT_TRUE(outcomes[0].finished);
  EXPECT_EQ(outcomes[0].savesWhenFinished, 1u);
  for (std::size_t index : {1, 2}) {
    const std::string name = index == 1 ? "B" : "C";
    if (c.throwing == name) {
      EXPECT_FALSE(outcomes[index].finished) << name;
      EXPECT_EQ(outcomes[index].error, "cannot stage " + name);
    } else {
      EXPECT_TRUE(outcomes[index].finished) << name;
      // Its finish came after the save that carried it.
      EXPECT_EQ(outcomes[index].savesWhenFinished, 2u) << name;
      EXPECT_EQ(outcomes[index].error, std::nullopt) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Groups, SaveGroupTest,
                         testing::Values(GroupCase{"AllStage", std::nullopt, {"B", "C"}},
                                         GroupCase{"OneStageThrows", "B", {"C"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A write with nothing to write makes no save, alone or beside others.
TEST(SaveGroupAloneTest, AWriteWithNothingToWriteMakesNoSave) {
  SaveGroup group;
  std::mutex ownerLock;
  int saves = 0;
  bool finished = false;
  group.write({.stage = [] { return false; }, .finish = [&] { finished = true; }}, ownerLock, [&] { ++saves; });
  EXPECT_EQ(saves, 0);
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace tessary::store
