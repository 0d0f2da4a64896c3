// Two server projects whose names map to one folder name ("Plan:2024" and "Plan 2024"), met by the
// real app: a first sync places them in "Plan 2024" and a copy-named folder; after the user quits
// and the store file is gone, the next starts pair each folder with the project whose files it
// holds, and send, fetch and ask about nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/persistent_container.h"
#include "tests/e2e/desktop_user_test.h"
#include "tests/e2e/e2e_settings.h"
#include "tests/support/wait_for.h"

namespace tessary::e2e {
namespace {

using namespace std::chrono_literals;

class NameCollisionEndToEndTest : public DesktopUserTest {
 protected:
  // Starts the app and waits until its first pass (and any it started meanwhile) ended.
  void startAndSync() {
    session_->startApp();
    ASSERT_TRUE(test::waitFor([&] { return session_->idle(1); }, 300s)) << "no pass ended after the start";
  }
};

TEST_F(NameCollisionEndToEndTest, AfterTheStoreIsLostEachFolderKeepsItsOwnProjectAndNothingIsWritten) {
  const std::string colonDoc = randomText(3000);
  const std::string spaceDoc = randomText(3000);
  seedServerFile("Plan:2024", "doc.txt", colonDoc);
  seedServerFile("Plan:2024", "colon-only.txt", "colon only");
  seedServerFile("Plan 2024", "doc.txt", spaceDoc);
  seedServerFile("Plan 2024", "space-only.txt", "space only");

  ASSERT_NO_FATAL_FAILURE(startAndSync());
  const FileTable firstSync = diskFiles(session_->syncFolder());
  // Whichever project the first sync gave the plain name, each folder holds one project's files.
  const bool colonInPlainFolder = firstSync.count("Plan 2024/colon-only.txt") > 0;
  const std::string colonFolder = colonInPlainFolder ? "Plan 2024" : "Plan 2024 copy";
  const std::string spaceFolder = colonInPlainFolder ? "Plan 2024 copy" : "Plan 2024";
  ASSERT_EQ(firstSync, (FileTable{{colonFolder + "/doc.txt", expected_.at("Plan:2024/doc.txt")},
                                  {colonFolder + "/colon-only.txt", expected_.at("Plan:2024/colon-only.txt")},
                                  {spaceFolder + "/doc.txt", expected_.at("Plan 2024/doc.txt")},
                                  {spaceFolder + "/space-only.txt", expected_.at("Plan 2024/space-only.txt")}}))
      << describe(firstSync);
  ASSERT_NO_FATAL_FAILURE(quitFromTray());

  // The store is gone (the rows and the hashes with it), and the user signs in again on the same
  // folder.
  const auto storeFile = appGroupContainer(session_->roots()) / store::kStoreFileName;
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(storeFile.string() + suffix);
  ASSERT_FALSE(std::filesystem::exists(storeFile));
  ASSERT_TRUE(session_->signIn()) << session_->appOutput();
  const auto serverBefore = serverView(kReaderToken);
  service_->clearRequests();

  // Twice: the start that pairs the folders, and one that finds everything in step.
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start) + " after the store was lost");
    ASSERT_NO_FATAL_FAILURE(startAndSync());
    EXPECT_EQ(serverWrites(), std::vector<std::string>{});
    EXPECT_EQ(dialogs_->openDialogs(), std::vector<std::string>{}) << "a delete dialog opened";
    const FileTable now = diskFiles(session_->syncFolder());
    EXPECT_EQ(now, firstSync) << describe(now);
    ASSERT_NO_FATAL_FAILURE(quitFromTray());
  }
  const auto serverAfter = serverView(kReaderToken);
  EXPECT_EQ(serverAfter.files, serverBefore.files);
  EXPECT_EQ(serverAfter.assetVersions, serverBefore.assetVersions);
  EXPECT_EQ(serverAfter.projectIds, serverBefore.projectIds);
}

}  // namespace
}  // namespace tessary::e2e
