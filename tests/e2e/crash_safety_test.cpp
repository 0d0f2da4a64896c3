// The real app killed with SIGKILL at random points of a first sync in both directions, and
// started again each time: in the end no file is lost, changed or doubled on either side and
// everything is "Synced". Also killed with four uploads in flight whose bodies the service has
// taken: none is sent again and no copy is made.
//
// TESSARY_E2E_KILLS (default 20), TESSARY_E2E_FILES (default 1000) and TESSARY_E2E_SEED set the
// run; the seed and every kill point are printed, so a failing run can be repeated exactly.
#include <gtest/gtest.h>
#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/e2e_settings.h"
#include "tests/support/wait_for.h"

namespace tessary::e2e {
namespace {

using namespace std::chrono_literals;

class CrashSafetyTest : public EndToEndTest {
 protected:
  // A first sync with four transfers at once over a loopback service takes about a second, so the
  // kills after a few items' progress would mostly come after it; a distant server's round trip
  // keeps most of them inside the sync.
  CrashSafetyTest() { serviceLatencyMs_ = 60; }

  // How far the first sync got: files on disk plus assets on the server.
  std::size_t progress() {
    std::size_t count = diskFiles(session_->syncFolder()).size();
    try {
      count += serverView(kReaderToken).assetCount;
    } catch (const std::exception&) {
    }
    return count;
  }

  // Half the files wait on the server, half in the sync folder: two projects each, a few scraps each,
  // some in subfolders.
  void makeFirstSync(std::size_t files) {
    std::uniform_int_distribution<std::size_t> size(1, 16 * 1024);
    const std::size_t scraps = std::max<std::size_t>(files / 50, 1);
    const std::size_t perProject = (files / 2 - scraps) / 2;
    for (std::size_t i = 0; i < files / 2; ++i) {
      const std::string content = randomText(size(random_));
      if (i < scraps) {
        seedServerFile("", "server scrap " + std::to_string(i) + ".txt", content);
      } else {
        const std::size_t n = i - scraps;
        const std::string projectName = n < perProject ? "Server One" : "Server Two";
        seedServerFile(projectName, (n % 3 == 0 ? "nested/" : "") + std::string("file ") + std::to_string(n) + ".txt",
                       content);
      }
    }
    for (std::size_t i = files / 2; i < files; ++i) {
      const std::size_t n = i - files / 2;
      const std::string content = randomText(size(random_));
      if (n < scraps) {
        writeLocalFile("local scrap " + std::to_string(n) + ".txt", content);
      } else {
        const std::string projectName = n - scraps < perProject ? "Local One" : "Local Two";
        writeLocalFile(projectName + "/" + (n % 3 == 0 ? "deep/er/" : "") + "file " + std::to_string(n) + ".txt",
                       content);
      }
    }
  }
};

TEST_F(CrashSafetyTest, KilledAtRandomPointsOfTheFirstSyncNothingIsLostChangedOrDoubled) {
  const auto seed = settingFromEnvironment("TESSARY_E2E_SEED", 20240611);
  // The CI run sets a smaller default of its own; TESSARY_E2E_KILLS overrides both.
  const auto kills = settingFromEnvironment("TESSARY_E2E_KILLS", settingFromEnvironment("TESSARY_E2E_DEFAULT_KILLS", 20));
  const auto files = settingFromEnvironment("TESSARY_E2E_FILES", 1000);
  std::cout << "crash safety: seed " << seed << ", " << kills << " kills, " << files << " files" << std::endl;
  makeFirstSync(files);

  std::uniform_int_distribution<int> early(0, 3), delayMs(0, 3000), steps(1, 40);
  std::size_t killsDuringSync = 0;
  for (std::uint64_t round = 1; round <= kills; ++round) {
    const std::size_t before = progress();
    session_->startApp();
    std::string point;
    if (early(random_) == 0) {
      // Somewhere in the launch: restore, store load, listing, hashing, detection.
      const auto delay = std::chrono::milliseconds(delayMs(random_));
      const auto until = std::chrono::steady_clock::now() + delay;
      test::waitFor([&] { return std::chrono::steady_clock::now() >= until; }, delay + 1s);
      point = std::to_string(delay.count()) + " ms after the launch";
    } else {
      const std::size_t target = before + steps(random_);
      test::waitFor([&] { return progress() >= target || inStep(false); }, 300s);
      point = "progress " + std::to_string(before) + " -> " + std::to_string(target);
    }
    ASSERT_TRUE(session_->appRunning()) << "the app ended by itself before kill " << round;
    const bool synced = inStep(false);
    session_->stopApp(SIGKILL);
    killsDuringSync += synced ? 0 : 1;
    std::cout << "kill " << round << ": " << point << ", now " << progress() << " of " << 2 * files
              << (synced ? " (already in step)" : "") << std::endl;
  }

  session_->startApp();
  // Files on both sides; the badges are the focused test's below.
  const bool synced = waitUntilInStep(900s, false) &&
                      test::waitFor([&] { return session_->passesCompleted() > 0; }, 300s);
  std::cout << "crash safety: " << kills << " kills (" << killsDuringSync << " during the sync), "
            << session_->launches() << " launches, in step: " << (synced ? "yes" : "no") << std::endl;
  ASSERT_TRUE(synced) << differences();
  session_->stopApp(SIGKILL);
  expectStoreInStep();
}

// The status writer holds changes back for up to a second, so the items finished in the last
// moments before a kill lose their "Synced" entry (or keep "Uploading"/"Syncing"): the passes after
// the restart must give it back to every item they find in step.
TEST_F(CrashSafetyTest, ItemsFinishedJustBeforeAKillShowSyncedAfterTheRestart) {
  makeFirstSync(40);
  session_->startApp();
  ASSERT_TRUE(test::waitFor([&] { return progress() >= 60 || inStep(false); }, 300s));
  session_->stopApp(SIGKILL);
  session_->startApp();
  EXPECT_TRUE(waitUntilInStep(300s)) << differences();
}

// Four uploads run at once and the service holds their answers, their bodies all read, when the
// app is killed; the service then carries them out. The next launch finds each by its path and
// content and completes its row: nothing is uploaded again, nothing comes down as a copy.
TEST_F(CrashSafetyTest, KilledWithFourUploadsInFlightNoneIsSentAgain) {
  seedServerFile("Album", "kept.txt", randomText(3000));
  session_->startApp();
  ASSERT_TRUE(waitUntilInStep(300s)) << differences();
  ASSERT_TRUE(test::waitFor([&] { return session_->idle(1); }, 120s)) << "a pass did not end";
  service_->holdAnswers("POST", "/v0.1/projects/*");
  service_->holdAnswers("POST", "/v0.1/assets");
  service_->clearRequests();

  const std::vector<std::string> paths = {"Album/one.bin", "Album/deep/two.bin", "three.bin", "four.bin"};
  for (const auto& path : paths) writeLocalFile(path, randomText(256 * 1024));
  // The service logs a request once its body is read, before the held answer.
  ASSERT_TRUE(test::waitFor([&] { return service_->fileBodyRequests().size() == paths.size(); }, 120s))
      << service_->fileBodyRequests().size() << " uploads reached the service";
  session_->stopApp(SIGKILL);
  service_->clearFaults();
  // Both sides hold the files once the service has carried the uploads out.
  ASSERT_TRUE(waitUntilInStep(120s, false)) << differences();

  session_->startApp();
  EXPECT_TRUE(waitUntilInStep(300s)) << differences();
  ASSERT_TRUE(test::waitFor([&] { return session_->passesCompleted() > 0; }, 300s));
  EXPECT_EQ(service_->fileBodyRequests().size(), paths.size()) << "an upload was sent again";
  session_->stopApp(SIGKILL);
  expectStoreInStep();
}

}  // namespace
}  // namespace tessary::e2e
