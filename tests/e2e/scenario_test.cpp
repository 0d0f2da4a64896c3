// A user's day with the real app: files and folders made, edited, renamed and deleted on both
// sides, the delete dialogs answered on the screen (each of the three buttons), until disk, store,
// server and badges agree; then the app quits from its tray menu and starts again, and its first
// pass changes nothing, reads no file and moves no file's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "tests/e2e/desktop_user_test.h"
#include "tests/e2e/e2e_settings.h"
#include "tests/e2e/file_access_watch.h"
#include "tests/support/wait_for.h"

namespace tessary::e2e {
namespace {

using namespace std::chrono_literals;

class ScenarioTest : public DesktopUserTest {
 protected:
  // The expected files at `from` (a file, or a folder with everything in it) are now at `to`.
  void expectMoved(const std::string& from, const std::string& to) {
    FileTable moved;
    for (auto entry = expected_.begin(); entry != expected_.end();) {
      if (entry->first == from || entry->first.starts_with(from + "/")) {
        moved[to + entry->first.substr(from.size())] = entry->second;
        entry = expected_.erase(entry);
      } else {
        ++entry;
      }
    }
    ASSERT_FALSE(moved.empty()) << "nothing expected at " << from;
    expected_.merge(moved);
  }

  // The files of `project` stay on the server only: the user hid the project.
  void expectHidden(const std::string& project) {
    for (auto entry = expected_.begin(); entry != expected_.end();) {
      if (entry->first.starts_with(project + "/")) {
        hiddenOnServer_.insert(*entry);
        entry = expected_.erase(entry);
      } else {
        ++entry;
      }
    }
  }

  // The expected files at `path` (a file, or a folder with everything in it) are gone.
  void expectGone(const std::string& path) {
    std::erase_if(expected_, [&](const auto& entry) {
      return entry.first == path || entry.first.starts_with(path + "/");
    });
  }

  // In step, and no pass started that has not completed: what a user sees once the app is done.
  void waitUntilSettled(const std::string& phase) {
    const bool settled = test::waitFor([&] { return inStep() && session_->idle(); }, 300s);
    ASSERT_TRUE(settled) << phase << ":\n" << differences();
    std::cout << phase << ": in step after " << session_->passesCompleted() << " passes of this launch" << std::endl;
  }

  // Deletes `relativePath` (a file or a project folder) in the sync folder, waits for the one delete
  // dialog this asks, presses `button` in it and waits for the pass the answer starts.
  void deleteAndAnswer(const std::string& relativePath, DialogButton button) {
    ASSERT_TRUE(dialogs_->openDialogs().empty()) << "a dialog is open before " << relativePath << " goes";
    std::filesystem::remove_all(session_->syncFolder() / relativePath);
    const auto windows = dialogs_->waitForDialogs();
    ASSERT_EQ(windows.size(), 1u) << "one delete dialog for " << relativePath;
    // The pass that opened the dialog ends first; the answer then starts one more.
    ASSERT_TRUE(test::waitFor([&] { return session_->idle(); }, 300s));
    const auto passesBefore = session_->passesCompleted();
    ASSERT_TRUE(dialogs_->press(windows[0], button));
    ASSERT_TRUE(test::waitFor([&] { return dialogs_->openDialogs().empty(); }))
        << "the dialog for " << relativePath << " did not close when its button was pressed";
    ASSERT_TRUE(test::waitFor([&] { return session_->idle(passesBefore + 1); }, 300s))
        << "no pass after the answer for " << relativePath;
  }

  bool inTrash(const std::string& name) {
    return std::filesystem::exists(session_->workFolder() / "data" / "Trash" / "files" / name);
  }

};

TEST_F(ScenarioTest, BothSidesChangeDeletionsAreAnsweredAndARestartChangesNothing) {
  // --- 1: the first sync of what the server and the folder hold ---
  seedServerFile("Alpha", "a1.txt", randomText(3000));
  seedServerFile("Alpha", "a2.txt", randomText(2000));
  seedServerFile("Alpha", "docs/a3.txt", randomText(1000));
  const auto editedOnServer = seedServerFile("Alpha", "edited on server.txt", randomText(4000));
  const auto renamedOnServer = seedServerFile("Alpha", "renamed on server.txt", randomText(500));
  const auto deletedOnServer = seedServerFile("Alpha", "deleted on server.txt", randomText(700));
  seedServerFile("Beta", "b1.txt", randomText(1500));
  seedServerFile("Beta", "b2.txt", randomText(1500));
  seedServerFile("Gamma", "g1.txt", randomText(800));
  seedServerFile("Gamma", "g2.txt", randomText(900));
  seedServerFile("Delta", "d1.txt", randomText(1200));
  seedServerFile("Delta", "nested/d2.txt", randomText(1300));
  seedServerFile("Omega", "o1.txt", randomText(600));
  seedServerFile("Theta", "t1.txt", randomText(600));
  seedServerFile("Kappa", "k1.txt", randomText(650));
  seedServerFile("Kappa", "sub/k2.txt", randomText(660));
  seedServerFile("", "scrap1.txt", randomText(400));
  seedServerFile("", "scrap2.txt", randomText(400));
  writeLocalFile("Local One/l1.txt", randomText(2500));
  writeLocalFile("Local One/sub/l2.txt", randomText(2600));
  writeLocalFile("local scrap.txt", randomText(300));
  session_->startApp();
  ASSERT_NO_FATAL_FAILURE(waitUntilSettled("first sync"));

  // --- 2: changes on both sides at once; the server's first, so that the pass the folder's events
  // start finds them too ---
  seedServerFile("Alpha", "from server.txt", randomText(3300));
  const std::string serverEdit = randomText(5000);
  service_->changeAsset(editedOnServer, std::nullopt, serverEdit);
  expectFile("Alpha/edited on server.txt", serverEdit);
  service_->changeAsset(renamedOnServer, "moved/renamed by server.txt", std::nullopt);
  ASSERT_NO_FATAL_FAILURE(expectMoved("Alpha/renamed on server.txt", "Alpha/moved/renamed by server.txt"));
  service_->deleteAsset(deletedOnServer);
  expectGone("Alpha/deleted on server.txt");
  seedServerFile("Zeta", "z1.txt", randomText(1700));
  service_->renameProject(projects_.at("Omega"), "Omega Prime");
  ASSERT_NO_FATAL_FAILURE(expectMoved("Omega", "Omega Prime"));
  service_->deleteProject(projects_.at("Theta"));
  expectGone("Theta");

  writeLocalFile("Alpha/new local.txt", randomText(2100));
  writeLocalFile("new scrap.txt", randomText(350));
  writeLocalFile("Epsilon/e1.txt", randomText(900));
  writeLocalFile("Epsilon/deep/e2.txt", randomText(950));
  writeLocalFile("Alpha/a1.txt", randomText(3100));
  std::filesystem::rename(session_->syncFolder() / "Alpha/a2.txt", session_->syncFolder() / "Alpha/a2 renamed.txt");
  ASSERT_NO_FATAL_FAILURE(expectMoved("Alpha/a2.txt", "Alpha/a2 renamed.txt"));
  std::filesystem::rename(session_->syncFolder() / "Beta", session_->syncFolder() / "Beta Renamed");
  ASSERT_NO_FATAL_FAILURE(expectMoved("Beta", "Beta Renamed"));
  ASSERT_NO_FATAL_FAILURE(waitUntilSettled("changes on both sides"));
  EXPECT_TRUE(inTrash("deleted on server.txt")) << "a file deleted on the server goes to the Trash";
  EXPECT_TRUE(inTrash("Theta")) << "a project deleted on the server goes to the Trash";

  // --- 3: local deletions, each answered in its dialog on the screen ---
  ASSERT_NO_FATAL_FAILURE(deleteAndAnswer("Alpha/docs/a3.txt", DialogButton::deleteItems));
  expectGone("Alpha/docs/a3.txt");
  ASSERT_NO_FATAL_FAILURE(waitUntilSettled("a file deleted"));
  ASSERT_NO_FATAL_FAILURE(deleteAndAnswer("Gamma", DialogButton::deleteItems));
  expectGone("Gamma");
  ASSERT_NO_FATAL_FAILURE(waitUntilSettled("a project deleted"));
  ASSERT_NO_FATAL_FAILURE(deleteAndAnswer("Kappa", DialogButton::hide));
  expectHidden("Kappa");
  ASSERT_NO_FATAL_FAILURE(waitUntilSettled("a project hidden"));
  ASSERT_NO_FATAL_FAILURE(deleteAndAnswer("scrap2.txt", DialogButton::cancelAndReplace));
  ASSERT_NO_FATAL_FAILURE(waitUntilSettled("a scrap's deletion cancelled"));
  ASSERT_NO_FATAL_FAILURE(deleteAndAnswer("Delta", DialogButton::cancelAndReplace));
  ASSERT_NO_FATAL_FAILURE(waitUntilSettled("a project's deletion cancelled"));

  // --- 4: quit, start again: the first pass finds everything in step ---
  ASSERT_NO_FATAL_FAILURE(quitFromTray());
  expectStoreInStep({"Alpha/moved/renamed by server.txt"});
  const auto rowsBefore = storeRows(session_->roots(), kUserId);
  const auto stampsBefore = diskStamps(session_->syncFolder());
  const auto filesBefore = diskFiles(session_->syncFolder());
  const auto serverBefore = serverView(kReaderToken);
  const auto statusesBefore = statusDictionary(session_->roots());
  service_->clearRequests();
  std::set<std::string> accessed;
  {
    FileAccessWatch watch(session_->syncFolder());
    session_->startApp();
    ASSERT_TRUE(test::waitFor([&] { return session_->idle(1); }, 300s)) << "no pass after the restart";
    accessed = watch.accessedFiles();
  }
  EXPECT_EQ(accessed, std::set<std::string>{}) << "files of the sync folder opened by the restarted app";
  EXPECT_EQ(dialogs_->openDialogs(), std::vector<std::string>{}) << "a deletion asked about again after the restart";
  EXPECT_EQ(service_->fileBodyRequests(), std::vector<std::string>{}) << "file bytes sent or fetched";
  const auto requests = service_->requests();
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const auto& request) {
    return request.at("method") == "GET" && request.at("target") == "/v0.1/projects";
  })) << "the pass after the restart did not read the server's projects: " << requests.dump();
  EXPECT_EQ(diskStamps(session_->syncFolder()), stampsBefore);
  EXPECT_EQ(diskFiles(session_->syncFolder()), filesBefore);
  const auto serverAfter = serverView(kReaderToken);
  EXPECT_EQ(serverAfter.files, serverBefore.files);
  EXPECT_EQ(serverAfter.assetPaths, serverBefore.assetPaths);
  EXPECT_EQ(serverAfter.assetVersions, serverBefore.assetVersions);
  EXPECT_EQ(serverAfter.projectIds, serverBefore.projectIds);
  ASSERT_NO_FATAL_FAILURE(quitFromTray());
  EXPECT_EQ(statusDictionary(session_->roots()), statusesBefore);
  EXPECT_EQ(storeRows(session_->roots(), kUserId), rowsBefore);
}

}  // namespace
}  // namespace tessary::e2e
