// Reads a defaults suite over and over while another process rewrites it, and checks that every
// read shows one whole snapshot (see generation_snapshot.h).
//
//   defaults_reader_probe <suite file>
//
// Writes to stdout, one line each: "ready" after the first whole read, "moving" once it has seen
// several generations, and at the end "generations=<distinct generations seen> reads=<reads>".
// Exits 0 when every read was whole and it saw the final snapshot; 1 when a read was partial or
// mixed; 2 on wrong arguments; 3 when a generation older than one already seen came back; 4 when it
// stopped without the final snapshot (read bound reached or the writer went away).

#include <unistd.h>

#include <cstdio>
#include <string>

#include "foundation/defaults_suite.h"
#include "tests/foundation/defaults/generation_snapshot.h"

namespace {

// Generations to see before telling the writer that reads and writes overlap.
constexpr std::int64_t kGenerationsBeforeMoving = 8;
// A bound on the loop should the writer never finish.
constexpr std::int64_t kMaximumReads = 2'000'000;

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <suite file>\n", argv[0]);
    return 2;
  }
  const tessary::defaults::DefaultsSuite suite(argv[1]);
  const pid_t writer = ::getppid();

  std::int64_t reads = 0;
  std::int64_t generations = 0;
  std::int64_t lastGeneration = -1;
  int result = 4;
  while (reads < kMaximumReads && ::getppid() == writer) {
    const auto contents = suite.dictionaryRepresentation();
    ++reads;
    std::string fault;
    const auto reading = tessary::test::readSnapshot(contents, fault);
    if (!reading) {
      std::fprintf(stderr, "read %lld after generation %lld was not one whole snapshot: %s\n",
                   static_cast<long long>(reads), static_cast<long long>(lastGeneration), fault.c_str());
      result = 1;
      break;
    }
    if (reading->generation < lastGeneration) {
      std::fprintf(stderr, "generation %lld came back after generation %lld\n",
                   static_cast<long long>(reading->generation), static_cast<long long>(lastGeneration));
      result = 3;
      break;
    }
    if (reading->generation != lastGeneration) {
      if (lastGeneration < 0) say("ready");
      lastGeneration = reading->generation;
      if (++generations == kGenerationsBeforeMoving) say("moving");
    }
    if (reading->done) {
      result = 0;
      break;
    }
  }
  say("generations=" + std::to_string(generations) + " reads=" + std::to_string(reads));
  return result;
}
