// Two changes that pick a local name for one folder at the same time. The order that makes them
// collide is forced, never raced: the first pick, having found its name free, holds on until the
// second change has either searched for its own name or waits for the first pick to end.
#include "sync/asset_name_claims.h"

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/next_copy_name.h"
#include "tests/support/wait_for.h"

namespace tessary::test {
namespace {

// Whether the thread `tid` of this process sleeps on a lock: it is in the futex system call.
bool waitsOnALock(pid_t tid) {
  std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  return file >> number && number == SYS_futex;
}

// The search a download makes: the first of the wanted name and its copy names that no other
// change holds (the folder and the store hold none of them here).
std::string firstUnclaimed(const std::string& wanted, const AssetNameClaims::NameTaken& claimed) {
  std::string name = wanted;
  while (claimed(name)) name = nextCopyName(name);
  return name;
}

// A folder that holds none of the names.
const AssetNameClaims::NameTaken nothingOnDisk = [](const std::string&) { return false; };

struct Collision {
  const char* name;
  std::optional<std::string> firstScope;
  std::optional<std::string> secondScope;
  // The name the second change finds for itself; the first always keeps "a b c".
  std::string secondName;
};

TEST(AssetNameClaimsTest, APickThatStartsWhileAnotherRunsSeesTheNameTheOtherTakes) {
  const Collision cases[] = {
      {"two files of one project", "p-1", "p-1", "a b c copy"},
      {"two scraps", std::nullopt, std::nullopt, "a b c copy"},
      // Another folder: the name is free there.
      {"a project's file and a scrap", "p-1", std::nullopt, "a b c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AssetNameClaims claims;
    std::atomic<pid_t> secondThread = 0;
    std::atomic<bool> secondSearched = false;
    std::optional<std::string> secondName;
    std::thread second;

    const auto first = claims.claim(c.firstScope, [&](const AssetNameClaims::NameTaken& claimed) {
      const std::string name = firstUnclaimed("a b c", claimed);
      second = std::thread([&] {
        const AssetNameClaims::Pick pick = [&](const AssetNameClaims::NameTaken& otherClaimed) {
          const std::string found = firstUnclaimed("a b c", otherClaimed);
          secondSearched = true;
          return found;
        };
        secondThread = ::gettid();
        const auto claim = claims.claim(c.secondScope, pick, nothingOnDisk);
        secondName = claim.name();
      });
      // The second search runs now if it may; otherwise the second change waits for this pick.
      EXPECT_TRUE(waitFor([&] { return secondSearched || (secondThread != 0 && waitsOnALock(secondThread)); }))
          << "the second change neither searched nor waited";
      return name;
    }, nothingOnDisk);
    second.join();

    EXPECT_EQ(first.name(), "a b c");
    EXPECT_EQ(secondName, c.secondName);
  }
}

// A name given up (its change ended) is free for the next pick; one still held is not.
TEST(AssetNameClaimsTest, ANameIsHeldUntilItsClaimEnds) {
  AssetNameClaims claims;
  const auto search = [](const AssetNameClaims::NameTaken& claimed) { return firstUnclaimed("a b c", claimed); };
  std::optional<AssetNameClaims::Claim> held(claims.claim("p-1", search, nothingOnDisk));
  {
    const auto second = claims.claim("p-1", search, nothingOnDisk);
    EXPECT_EQ(second.name(), "a b c copy");
  }
  EXPECT_EQ(claims.claim("p-1", search, nothingOnDisk).name(), "a b c copy");
  held.reset();
  EXPECT_EQ(claims.claim("p-1", search, nothingOnDisk).name(), "a b c");

  // The same name in another Unicode form is the same name.
  const auto composed =
      claims.claim(std::nullopt, [](const auto&) { return std::string("Caf\u00e9"); }, nothingOnDisk);
  const auto decomposed = claims.claim(
      std::nullopt,
      [](const AssetNameClaims::NameTaken& claimed) { return firstUnclaimed("Cafe\u0301", claimed); },
      nothingOnDisk);
  EXPECT_EQ(decomposed.name(), "Cafe\u0301 copy");
}

// The disk is looked at after the search, with the name held: a name found there is passed over for
// the next one, and no name is looked at twice.
TEST(AssetNameClaimsTest, ANameTakenOnDiskIsPassedOverForTheNextFreeOne) {
  struct Case {
    const char* name;
    std::set<std::string> onDisk;
    bool searchCanRun;
    std::string expected;
    std::vector<std::string> looked;
  };
  const Case cases[] = {
      {"the name is free", {}, true, "a b c", {"a b c"}},
      {"the name and its first copy lie on disk", {"a b c", "a b c copy"}, true, "a b c copy 2",
       {"a b c", "a b c copy", "a b c copy 2"}},
      // The change then fails at the destination, as it would have without the look.
      {"a search that cannot run answers the wanted name", {"a b c"}, false, "a b c", {"a b c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AssetNameClaims claims;
    std::vector<std::string> looked;
    const auto claim = claims.claim(
        "p-1",
        [&](const AssetNameClaims::NameTaken& claimed) {
          return c.searchCanRun ? firstUnclaimed("a b c", claimed) : std::string("a b c");
        },
        [&](const std::string& name) {
          looked.push_back(name);
          return c.onDisk.contains(name);
        });
    EXPECT_EQ(claim.name(), c.expected);
    EXPECT_EQ(looked, c.looked);
    // Only the name answered is held.
    const auto next = claims.claim("p-1", [](const auto& claimed) { return firstUnclaimed("a b c", claimed); },
                                   nothingOnDisk);
    EXPECT_EQ(next.name(), c.expected == "a b c" ? "a b c copy" : "a b c");
  }
}

// A look at the disk can wait on a busy folder; the next change's search does not wait for it, and
// never takes the name under look.
TEST(AssetNameClaimsTest, AnotherPickRunsWhileANameIsLookedAtOnDisk) {
  AssetNameClaims claims;
  const auto search = [](const AssetNameClaims::NameTaken& claimed) { return firstUnclaimed("a b c", claimed); };
  std::atomic<bool> secondDone = false;
  std::optional<std::string> secondName;
  std::thread second;
  const auto first = claims.claim("p-1", search, [&](const std::string&) {
    second = std::thread([&] {
      secondName = claims.claim("p-1", search, nothingOnDisk).name();
      secondDone = true;
    });
    EXPECT_TRUE(waitFor([&] { return secondDone.load(); })) << "the second pick waited for the first's look";
    return false;
  });
  second.join();
  EXPECT_EQ(first.name(), "a b c");
  EXPECT_EQ(secondName, "a b c copy");
}

}  // namespace
}  // namespace tessary::test
