// The module in a real Nautilus: installed by the install rules into a temporary folder, loaded by
// Nautilus on a virtual screen, it shows the emblems of a prepared status file and follows its
// changes. The emblems are read back from screenshots by their colours; the last screenshot is kept
// as an artifact beside the test (artifacts/nautilus-badges.png).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "foundation/app_group_defaults.h"
#include "foundation/clock.h"
#include "foundation/sync_status.h"
#include "sync/sync_status_writer.h"
#include "tests/finder-extension/nautilus_session.h"
#include "tests/finder-extension/screen_image.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wait_for.h"

namespace tessary::test {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

// The fill colours of our emblems (finder-extension/icons/).
const std::vector<MarkColor> kEmblemColors{
    {"Synced", {0x12, 0xa1, 0x50}},
    {"Failed", {0xd4, 0x14, 0x2a}},
    {"NotSynced", {0x8a, 0x3f, 0xd6}},
    {"Uploading", {0x1a, 0x6f, 0xe8}},
    {"Downloading", {0x0e, 0x9b, 0xb0}},
};
// Nautilus has to start, find the module and the icons and draw; a change waits for the next
// 10-second tick as well.
constexpr auto kScreenTimeout = std::chrono::milliseconds(90s);

class NautilusHostTest : public testing::Test {
 protected:
  void SetUp() override {
    // The install rules, into a folder of our own.
    for (const char* component : {"nautilus_module", "nautilus_emblems"}) {
      ASSERT_EQ(runProgram({TESSARY_CMAKE_COMMAND, "--install", TESSARY_BINARY_DIR, "--component", component},
                           {{"DESTDIR", staging.string()}}),
                "");
    }
    for (const char* name : {"1-synced.txt", "2-failed.txt", "3-unlisted.txt"}) writeFile(syncFolder / name, "x");
  }

  // The statuses as the app writes them, into the app group of the session's home.
  void writeStatuses(const std::vector<std::pair<const char*, SyncStatus>>& statuses) {
    auto defaults = makeAppGroupDefaults({home / "data", home / "config"});
    defaults.set("selectedDirPath", defaults::DefaultsValue{syncFolder.string()});
    SyncStatusWriter writer(defaults, Clock::system());
    for (const auto& [name, status] : statuses) writer.writeSyncStatus(syncFolder / name, status);
    writer.flush();
  }

  // Waits until the screen shows exactly `expected` emblems, left to right; answers what it saw last.
  std::vector<std::string> awaitEmblems(NautilusSession& session, const std::vector<std::string>& expected) {
    std::vector<std::string> seen;
    waitFor(
        [&] {
          if (!session.screenshot(screenshot).empty()) return false;
          const auto image = ScreenImage::readPpm(screenshot);
          if (!image) return false;
          seen = marksLeftToRight(*image, kEmblemColors);
          return seen == expected;
        },
        kScreenTimeout);
    return seen;
  }

  void keepScreenshot() {
    const std::filesystem::path artifacts = TESSARY_TEST_ARTIFACT_DIR;
    std::filesystem::create_directories(artifacts);
    EXPECT_EQ(runProgram({"convert", screenshot.string(), (artifacts / "nautilus-badges.png").string()}), "");
  }

  TemporaryFolder folder;
  std::filesystem::path staging = folder.path() / "staging";
  std::filesystem::path home = folder.path() / "home";
  std::filesystem::path syncFolder = folder.path() / "Tessary";
  std::filesystem::path screenshot = folder.path() / "screen.ppm";
};

TEST_F(NautilusHostTest, ShowsTheEmblemsOfTheStatusFileAndFollowsItsChanges) {
  writeStatuses({{"1-synced.txt", SyncStatus::inSync}, {"2-failed.txt", SyncStatus::failed}});

  std::string whyNot;
  const std::filesystem::path extensionDir = TESSARY_NAUTILUS_EXTENSION_DIR;
  NautilusSession session(
      {
          .extensionFolder = staging / extensionDir.relative_path(),
          .systemExtensionFolder = extensionDir,
          .home = home,
          .dataFolders = {staging / std::filesystem::path(TESSARY_INSTALL_DATA_DIR).relative_path(), "/usr/share"},
          .shownFolder = syncFolder,
          .logFile = folder.path() / "nautilus.log",
      },
      whyNot);
  if (!session.running()) GTEST_SKIP() << whyNot;

  // Items in name order: in sync, failed, and one without an entry; the sync folder itself is not
  // on screen.
  EXPECT_THAT(awaitEmblems(session, {"Synced", "Failed", "NotSynced"}), ElementsAre("Synced", "Failed", "NotSynced"))
      << readFile(folder.path() / "nautilus.log");
  keepScreenshot();

  // The app records new statuses: the next tick re-badges the changed items.
  writeStatuses({{"2-failed.txt", SyncStatus::inSync}, {"3-unlisted.txt", SyncStatus::uploading}});
  EXPECT_THAT(awaitEmblems(session, {"Synced", "Synced", "Uploading"}), ElementsAre("Synced", "Synced", "Uploading"))
      << readFile(folder.path() / "nautilus.log");
  keepScreenshot();
}

}  // namespace
}  // namespace tessary::test
