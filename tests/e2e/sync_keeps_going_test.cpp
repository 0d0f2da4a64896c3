// Sync keeps going by itself while the real app runs, with no restart and no user action: a folder
// below the sync folder that the app cannot read is left out while the rest syncs, and syncs once it
// can be read again; a sync folder moved away and put back is synced again; another folder at the
// sync folder's path is not synced, and the chosen one is once it is back; an upload the server
// answered with a 500 is sent again once the server answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/file_url.h"
#include "platform/crypto/sha256.h"
#include "tests/e2e/desktop_user_test.h"
#include "tests/e2e/e2e_settings.h"
#include "tests/support/wait_for.h"

namespace tessary::e2e {
namespace {

using namespace std::chrono_literals;
using std::filesystem::perms;

class SyncKeepsGoingTest : public DesktopUserTest {
 protected:
  // Starts the app and waits until its first pass put both sides in step and no pass runs.
  void startAndSync(AppSession::FileModes fileModes = AppSession::FileModes::asTheTestRuns) {
    session_->startApp(fileModes);
    ASSERT_TRUE(waitUntilInStep(120s)) << differences();
    ASSERT_TRUE(test::waitFor([&] { return session_->idle(1); }, 120s)) << "a pass did not end";
  }

  std::optional<std::string> statusOf(const std::filesystem::path& path) {
    const auto statuses = statusDictionary(session_->roots());
    const auto found = statuses.find(fileUrlText(path));
    if (found == statuses.end()) return std::nullopt;
    return found->second;
  }

  std::size_t linesWith(const std::string& text) {
    const std::string output = session_->outputSinceLaunch();
    std::size_t count = 0;
    for (auto at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++count;
    return count;
  }

  // The server holds `relativePath` with the bytes the test expects of it.
  bool onServer(const std::string& relativePath) {
    try {
      const auto files = serverView(kReaderToken).files;
      const auto found = files.find(relativePath);
      return found != files.end() && found->second == expected_.at(relativePath);
    } catch (const std::exception&) {
      return false;
    }
  }

  // The uploads logged so far whose file part is named `fileName`.
  std::size_t uploadsOf(const std::string& fileName) {
    std::size_t count = 0;
    for (const auto& request : service_->requests()) {
      for (const auto& part : request.at("parts")) {
        if (part.at("name") == "file" && part.at("filename") == fileName) ++count;
      }
    }
    return count;
  }
};

// "Album/mix" is made unreadable to the app (mode 000; the app obeys modes as a user's app does)
// while the server gains a file in it, and new files are made elsewhere.
TEST_F(SyncKeepsGoingTest, AnUnreadableFolderIsLeftOutWhileTheRestSyncsAndSyncsOnceReadable) {
  seedServerFile("Album", "top.txt", randomText(3000));
  for (int index = 1; index <= 5; ++index) {
    seedServerFile("Album", "mix/take " + std::to_string(index) + ".txt", randomText(2000 + index));
  }
  seedServerFile("", "server scrap.txt", randomText(1000));
  ASSERT_NO_FATAL_FAILURE(startAndSync(AppSession::FileModes::obeyed));
  const auto mix = session_->syncFolder() / "Album" / "mix";
  const auto mixOnDisk = diskStamps(mix);
  const ServerView serverBefore = serverView(kReaderToken);
  const auto passesBefore = session_->passesCompleted();
  service_->clearRequests();

  std::filesystem::permissions(mix, perms::none);
  writeLocalFile("Album/fresh.txt", randomText(4000));
  writeLocalFile("scrap.txt", randomText(500));
  const std::string newInMix = randomText(1500);
  seedServerFile("Album", "mix/new on server.txt", newInMix);

  // The rest syncs: the new file and the new scrap reach the server.
  ASSERT_TRUE(test::waitFor([&] { return onServer("Album/fresh.txt") && onServer("scrap.txt"); }, 120s))
      << differences();
  ASSERT_TRUE(test::waitFor([&] { return session_->idle(passesBefore + 1); }, 120s)) << "a pass did not end";
  EXPECT_EQ(statusOf(mix), "SyncFailed");
  const std::string leftOutLine = "Leaving out a folder that cannot be read: " + mix.string() + " (Permission denied)";
  EXPECT_GE(linesWith(leftOutLine), 1u) << "no line \"" << leftOutLine << "\"";
  // Nothing below it changed on either side: its files are untouched, the server's new file was not
  // fetched, no asset of it was deleted, renamed or sent again, and nobody was asked about a deletion.
  EXPECT_EQ(diskStamps(mix), mixOnDisk);
  const ServerView serverDuring = serverView(kReaderToken);
  for (const auto& [assetId, path] : serverBefore.assetPaths) {
    EXPECT_EQ(serverDuring.assetPaths.count(assetId), 1u) << path << " is gone from the server";
    EXPECT_EQ(serverDuring.assetVersions.at(assetId), serverBefore.assetVersions.at(assetId)) << path;
  }
  for (const auto& write : serverWrites()) {
    EXPECT_TRUE(write.starts_with("POST ")) << write;
  }
  EXPECT_EQ(uploadsOf("fresh.txt"), 1u);
  EXPECT_EQ(uploadsOf("scrap.txt"), 1u);
  EXPECT_EQ(serverWrites().size(), 2u);
  EXPECT_TRUE(dialogs_->openDialogs().empty()) << "a delete dialog opened";

  // Readable again: the change of its mode is a local event, and that pass syncs it.
  std::filesystem::permissions(mix, perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                                        perms::others_exec);
  EXPECT_TRUE(waitUntilInStep(120s)) << differences();
  ASSERT_TRUE(test::waitFor([&] { return session_->idle(); }, 120s)) << "a pass did not end";
  EXPECT_NE(statusOf(mix), "SyncFailed");
  EXPECT_EQ(session_->launches(), 1);
  EXPECT_TRUE(dialogs_->openDialogs().empty()) << "a delete dialog opened";
}

// The sync folder is renamed away while the app runs and a file is made in it there; once it is put
// back, sync starts again by itself and keeps watching it.
TEST_F(SyncKeepsGoingTest, ASyncFolderMovedAwayAndPutBackSyncsAgainWithoutARestart) {
  seedServerFile("Notes", "kept.txt", randomText(3000));
  writeLocalFile("Notes/first.txt", randomText(2000));
  ASSERT_NO_FATAL_FAILURE(startAndSync());
  const auto syncFolder = session_->syncFolder();
  const auto away = session_->home() / "Tessary moved away";

  std::filesystem::rename(syncFolder, away);
  ASSERT_TRUE(test::waitFor(
      [&] { return linesWith("Aborting sync, could not load file listing from disk") > 0 && session_->idle(); }, 120s))
      << "no pass found the sync folder gone";
  const std::string meanwhile = randomText(2500);
  std::ofstream(away / "Notes" / "meanwhile.txt", std::ios::binary) << meanwhile;
  expectFile("Notes/meanwhile.txt", meanwhile);
  // Nothing took the sync folder's place while it was away.
  ASSERT_FALSE(std::filesystem::exists(syncFolder));
  std::filesystem::rename(away, syncFolder);

  EXPECT_TRUE(waitUntilInStep(120s)) << differences();
  EXPECT_GE(linesWith("Sync folder is back"), 1u);
  // Watched again: a file made now is sent without a restart.
  ASSERT_TRUE(test::waitFor([&] { return session_->idle(); }, 120s)) << "a pass did not end";
  writeLocalFile("Notes/after.txt", randomText(1800));
  EXPECT_TRUE(waitUntilInStep(120s)) << differences();
  EXPECT_EQ(session_->launches(), 1);
  EXPECT_TRUE(dialogs_->openDialogs().empty()) << "a delete dialog opened";
}

// Another folder takes the sync folder's path while the app runs: first a symbolic link to a folder
// that holds files of its own, then that folder itself. Neither is synced: nothing is downloaded
// into it or sent from it, nobody is asked about a deletion, and sync pauses as for a missing
// folder; once the chosen folder is back, sync starts again by itself.
TEST_F(SyncKeepsGoingTest, AnotherFolderAtTheSyncFoldersPathIsNotSyncedAndTheChosenOneSyncsOnceBack) {
  seedServerFile("Notes", "kept.txt", randomText(3000));
  writeLocalFile("Notes/first.txt", randomText(2000));
  writeLocalFile("scrap.txt", randomText(700));
  ASSERT_NO_FATAL_FAILURE(startAndSync());
  const auto syncFolder = session_->syncFolder();
  const auto away = session_->home() / "Tessary moved away";
  const auto other = session_->home() / "Other";
  std::filesystem::create_directories(other / "Elsewhere");
  std::ofstream(other / "Elsewhere" / "theirs.txt", std::ios::binary) << randomText(1200);
  std::ofstream(other / "stranger.txt", std::ios::binary) << randomText(800);
  const FileTable otherFiles = diskFiles(other);
  const struct {
    const char* name;
    std::function<void()> replace;
    std::function<void()> undo;
  } replacements[] = {
      {"a link", [&] { std::filesystem::create_directory_symlink(other, syncFolder); },
       [&] { std::filesystem::remove(syncFolder); }},
      {"another folder", [&] { std::filesystem::rename(other, syncFolder); },
       [&] { std::filesystem::rename(syncFolder, other); }},
  };
  std::size_t refusals = 0;
  for (const auto& replacement : replacements) {
    SCOPED_TRACE(replacement.name);
    // A server file that a pass would download into whatever folder it syncs.
    seedServerFile("Notes", std::string("while ") + replacement.name + ".txt", randomText(1500));
    const ServerView serverBefore = serverView(kReaderToken);
    service_->clearRequests();
    const auto passesBefore = session_->passesCompleted();

    std::filesystem::rename(syncFolder, away);
    replacement.replace();
    // The move is a local event; the pass it brings finds another folder at the path.
    ASSERT_TRUE(test::waitFor([&] { return session_->idle(passesBefore + 1); }, 120s)) << "no pass ran";
    ++refusals;
    EXPECT_EQ(linesWith("Aborting sync, could not load file listing from disk: Sync directory is not the folder that "
                        "was chosen"),
              refusals);
    EXPECT_EQ(diskFiles(syncFolder), otherFiles) << "the other folder changed";
    EXPECT_EQ(serverWrites(), std::vector<std::string>{});
    const ServerView serverDuring = serverView(kReaderToken);
    EXPECT_EQ(serverDuring.files, serverBefore.files);
    EXPECT_EQ(serverDuring.assetVersions, serverBefore.assetVersions);
    EXPECT_TRUE(dialogs_->openDialogs().empty()) << "a delete dialog opened";

    replacement.undo();
    std::filesystem::rename(away, syncFolder);
    EXPECT_TRUE(waitUntilInStep(120s)) << differences();
    EXPECT_EQ(linesWith("Sync folder is back"), refusals);
    ASSERT_TRUE(test::waitFor([&] { return session_->idle(); }, 120s)) << "a pass did not end";
  }
  EXPECT_EQ(diskFiles(other), otherFiles);
  EXPECT_EQ(session_->launches(), 1);
  EXPECT_TRUE(dialogs_->openDialogs().empty()) << "a delete dialog opened";
}

// An upload answered with a 500 is sent again after the fault is lifted, with no local event and no
// restart.
TEST_F(SyncKeepsGoingTest, AnUploadAnswered500IsSentAgainByItselfOnceTheServerAnswers) {
  seedServerFile("Faulty", "kept.txt", randomText(3000));
  ASSERT_NO_FATAL_FAILURE(startAndSync());
  const auto passesBefore = session_->passesCompleted();
  // Every upload of a file goes to a project route.
  service_->answerWith("POST", "/v0.1/projects/*", 500, R"({"error":"boom"})");
  service_->clearRequests();

  writeLocalFile("Faulty/new.txt", randomText(6000));
  const auto newFile = session_->syncFolder() / "Faulty" / "new.txt";
  ASSERT_TRUE(test::waitFor(
      [&] { return statusOf(newFile) == "FailedWithApiError" && session_->idle(passesBefore + 1); }, 120s))
      << "the upload never failed; it shows " << statusOf(newFile).value_or("(none)");
  ASSERT_EQ(uploadsOf("new.txt"), 1u);
  service_->clearFaults();

  EXPECT_TRUE(waitUntilInStep(120s)) << differences();
  EXPECT_EQ(uploadsOf("new.txt"), 2u);
  EXPECT_EQ(session_->launches(), 1);
}

}  // namespace
}  // namespace tessary::e2e
