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
#include <string>
#include <thread>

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
        const auto claim = claims.claim(c.secondScope, pick);
        secondName = claim.name();
      });
      // The second search runs now if it may; otherwise the second change waits for this pick.
      EXPECT_TRUE(waitFor([&] { return secondSearched || (secondThread != 0 && waitsOnALock(secondThread)); }))
          << "the second change neither searched nor waited";
      return name;
    });
    second.join();

    EXPECT_EQ(first.name(), "a b c");
    EXPECT_EQ(secondName, c.secondName);
  }
}

// A name given up (its change ended) is free for the next pick; one still held is not.
TEST(AssetNameClaimsTest, ANameIsHeldUntilItsClaimEnds) {
  AssetNameClaims claims;
  const auto search = [](const AssetNameClaims::NameTaken& claimed) { return firstUnclaimed("a b c", claimed); };
  std::optional<AssetNameClaims::Claim> held(claims.claim("p-1", search));
  {
    const auto second = claims.claim("p-1", search);
    EXPECT_EQ(second.name(), "a b c copy");
  }
  EXPECT_EQ(claims.claim("p-1", search).name(), "a b c copy");
  held.reset();
  EXPECT_EQ(claims.claim("p-1", search).name(), "a b c");

  // The same name in another Unicode form is the same name.
  const auto composed = claims.claim(std::nullopt, [](const auto&) { return std::string("Caf\u00e9"); });
  const auto decomposed = claims.claim(std::nullopt, [](const AssetNameClaims::NameTaken& claimed) {
    return firstUnclaimed("Cafe\u0301", claimed);
  });
  EXPECT_EQ(decomposed.name(), "Cafe\u0301 copy");
}

}  // namespace
}  // namespace tessary::test
