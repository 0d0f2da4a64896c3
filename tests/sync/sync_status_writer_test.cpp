/*
 * Tests how item sync statuses reach a shared defaults file that a second suite over the same file
 * reads. Statuses are keyed by percent-encoded file URLs. After one write, later changes within
 * the same second are held back until a timer or flush() writes them together. Removing, moving
 * and listing folders prune or rekey every entry below a folder. The tests also check how thrown
 * errors map to status texts, and that a file which cannot be read or written is logged and left
 * as it was. A ManualClock drives time, so the writer's timer shows up as a sleeper on the clock,
 * and tests wait for it after advancing.
 */
#include "sync/sync_status_writer.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/api_error.h"
#include "foundation/file_url.h"
#include "foundation/manual_clock.h"
#include "foundation/path_error.h"
#include "foundation/user_error.h"
#include "platform/http/transport_error.h"
#include "sync/diff_error.h"
#include "sync/sync_status_for_error.h"
#include "tests/support/log_capture.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wait_for.h"
#include "tests/sync/detection_fixture.h"

namespace tessary {
namespace {

using namespace std::chrono_literals;
using defaults::DefaultsSuite;
using defaults::DefaultsValue;
using testing::ElementsAre;
using testing::Pair;

// Each thrown value is paired with the raw status text syncStatusForError must give it. Only a
// too-large file and HTTP 413 get statuses of their own. Other API and transport errors share
// FailedWithApiError, and everything else falls back to SyncFailed, even a thrown int that is no
// exception at all.
TEST(SyncStatusForErrorTest, ClassifiesTheErrorOfAFailedChange) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    const char* status;
  };
  const Case cases[] = {
      {"file over the upload limit", std::make_exception_ptr(Api::ApiError::fileIsTooLarge()), "FailedLargeFileSize"},
      {"413", std::make_exception_ptr(Api::ApiError::requestFailed(413)), "FailedOverStorageLimit"},
      {"500", std::make_exception_ptr(Api::ApiError::requestFailed(500)), "FailedWithApiError"},
      {"404", std::make_exception_ptr(Api::ApiError::requestFailed(404)), "FailedWithApiError"},
      {"invalid URL", std::make_exception_ptr(Api::ApiError::invalidUrl()), "FailedWithApiError"},
      {"lost connection",
       std::make_exception_ptr(platform::http::TransportError(7, "Couldn't connect to server")), "FailedWithApiError"},
      {"missing download URL", std::make_exception_ptr(DiffError(DiffError::noDownloadUrl)), "SyncFailed"},
      {"file system",
       std::make_exception_ptr(std::filesystem::filesystem_error(
           "remove", std::make_error_code(std::errc::permission_denied))),
       "SyncFailed"},
      {"file number", std::make_exception_ptr(PathError::couldNotReadSystemFileId()), "SyncFailed"},
      {"no user", std::make_exception_ptr(UserError::noActiveUser()), "SyncFailed"},
      {"anything else", std::make_exception_ptr(std::runtime_error("boom")), "SyncFailed"},
      {"not even an exception", std::make_exception_ptr(42), "SyncFailed"},
  };
  for (const auto& testCase : cases) {
    // Every case runs in one test, so the trace names the case that failed.
    SCOPED_TRACE(testCase.name);
    EXPECT_EQ(syncStatusForError(testCase.error).rawValue(), testCase.status);
  }
}

// The cases show which bytes fileUrlText escapes and which it keeps. A space, '%', the bytes of
// non-ASCII UTF-8 and ?#[]"<>\^`{|} become %XX. The sub-delimiters, ':', '@' and the unreserved
// marks stay as written; for example, "100%.txt" becomes "100%25.txt".
TEST(FileUrlTextTest, PercentEncodesWhatAUrlPathDoesNotAllow) {
  const std::pair<const char*, const char*> cases[] = {
      {"/home/ann/Tessary/a.txt", "file:///home/ann/Tessary/a.txt"},
      {"/home/ann/Tessary/Album/a b.txt", "file:///home/ann/Tessary/Album/a%20b.txt"},
      {"/s/caf\xC3\xA9.txt", "file:///s/caf%C3%A9.txt"},
      {"/s/100%.txt", "file:///s/100%25.txt"},
      {"/s/what?#[x]\"<>\\^`{|}", "file:///s/what%3F%23%5Bx%5D%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"/s/!$&'()*+,;=:@-._~", "file:///s/!$&'()*+,;=:@-._~"},
  };
  for (const auto& [path, url] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(fileUrlText(path), url);
  }
  // A relative path is taken from the working folder.
  EXPECT_EQ(fileUrlText("Tessary/a b.txt"), fileUrlText(std::filesystem::current_path() / "Tessary/a b.txt"));
  // This checks the encoding of the relative part without depending on the text of the working
  // folder itself.
  EXPECT_TRUE(fileUrlText("Tessary/a b.txt").ends_with("/Tessary/a%20b.txt"));
}

// The fixture holds two suites over one group.json: the writer writes through defaults, and
// assertions read through reader, as a separate reader of the file would.
class SyncStatusWriterTest : public testing::Test {
 protected:
  std::optional<std::map<std::string, std::string>> statusDict() const {
    return reader.stringDictionary(SyncStatusWriter::kStatusDictKey);
  }
  std::optional<Clock::WallTime> updateTime() const { return reader.date(SyncStatusWriter::kStatusDictUpdateTimeKey); }
  // The inode tells which file sits at the path, so an unchanged inode means the writer did not
  // replace the file. A missing file gives 0.
  ino_t fileInode() const {
    struct stat info {};
    return ::stat(defaultsFile.c_str(), &info) == 0 ? info.st_ino : 0;
  }

  test::TemporaryFolder folder;
  // Members are built in declaration order and each one uses the member above it. They are
  // destroyed in reverse, so the writer and its timer go before the clock and the suites.
  std::filesystem::path defaultsFile = folder.path() / "group.json";
  DefaultsSuite defaults{defaultsFile};
  // The badge extension's side: another suite over the same file.
  DefaultsSuite reader{defaultsFile};
  ManualClock clock;
  SyncStatusWriter writer{defaults, clock};
};

// The first status meets no earlier write within the second, so it reaches the file at once,
// stamped with the clock's current time.
TEST_F(SyncStatusWriterTest, TheFirstStatusCreatesTheDictionaryWithItsUpdateTime) {
  writer.writeSyncStatus("/home/ann/Tessary/a b.txt", SyncStatus::uploading);

  EXPECT_THAT(*statusDict(), ElementsAre(Pair("file:///home/ann/Tessary/a%20b.txt", "Uploading")));
  EXPECT_EQ(updateTime(), clock.now());
}

TEST_F(SyncStatusWriterTest, ALaterStatusReplacesTheItemsEntryAndStampsALaterTime) {
  writer.writeSyncStatus("/s/a.txt", SyncStatus::uploading);
  const auto first = updateTime();
  // Two seconds is past the one-second window, so the second write is not held back either.
  clock.advance(2s);
  writer.writeSyncStatus("/s/a.txt", SyncStatus::inSync);

  EXPECT_THAT(*statusDict(), ElementsAre(Pair("file:///s/a.txt", "Synced")));
  EXPECT_GT(updateTime(), first);
}

// Entries already under the key survive a write, while a value that is not a dictionary is
// replaced by a fresh one. The keys come out in sorted order, which is the order ElementsAre
// checks.
TEST_F(SyncStatusWriterTest, KeepsTheEntriesItFindsAndReplacesAValueOfAnotherType) {
  defaults.set(SyncStatusWriter::kStatusDictKey,
               DefaultsValue{defaults::DefaultsDictionary{{"file:///s/old.txt", DefaultsValue{"Synced"}}}});
  writer.writeSyncStatus("/s/new.txt", SyncStatus::failed);
  EXPECT_THAT(*statusDict(), ElementsAre(Pair("file:///s/new.txt", "SyncFailed"), Pair("file:///s/old.txt", "Synced")));

  DefaultsSuite otherFile(folder.path() / "other.json");
  otherFile.set(SyncStatusWriter::kStatusDictKey, DefaultsValue{std::string("not a dictionary")});
  SyncStatusWriter otherWriter(otherFile, clock);
  otherWriter.writeSyncStatus("/s/a.txt", SyncStatus::hidden);
  EXPECT_THAT(*otherFile.stringDictionary(SyncStatusWriter::kStatusDictKey),
              ElementsAre(Pair("file:///s/a.txt", "Hidden")));
}

// Keys encode the path exactly as given and never decode it: "a%20b.txt" becomes "a%2520b.txt",
// which stays apart from the key of "a b.txt". flush() writes the second status, which was held
// back.
TEST_F(SyncStatusWriterTest, PathsThatDifferOnlyInPercentEncodingAreTwoItems) {
  writer.writeSyncStatus("/s/a b.txt", SyncStatus::inSync);
  writer.writeSyncStatus("/s/a%20b.txt", SyncStatus::failed);
  writer.flush();
  EXPECT_THAT(*statusDict(),
              ElementsAre(Pair("file:///s/a%20b.txt", "Synced"), Pair("file:///s/a%2520b.txt", "SyncFailed")));
}

// The 199 later writes, 4 ms apart, span 796 ms, all within a second of the first write. They are
// all held back, so the file keeps its inode and its single entry.
TEST_F(SyncStatusWriterTest, ManyChangesWithinASecondReplaceTheFileOnceAndTheRestAtTheNextWrite) {
  writer.writeSyncStatus("/s/0.txt", SyncStatus::uploading);
  const ino_t firstWrite = fileInode();
  const auto firstTime = updateTime();
  for (int i = 1; i < 200; ++i) {
    clock.advance(4ms);
    writer.writeSyncStatus("/s/" + std::to_string(i) + ".txt", SyncStatus::uploading);
  }
  // A new status for an item that already waits is held back as well.
  writer.writeSyncStatus("/s/0.txt", SyncStatus::inSync);
  // Nothing but the first change reached the file: it is the same file with the same contents.
  EXPECT_EQ(fileInode(), firstWrite);
  EXPECT_EQ(statusDict()->size(), 1u);
  EXPECT_EQ(updateTime(), firstTime);

  // A second after the last write, the next write carries everything that waited.
  clock.advance(250ms);
  ASSERT_TRUE(test::waitFor([&] { return statusDict()->size() == 200u; }));
  EXPECT_EQ(statusDict()->at("file:///s/0.txt"), "Synced");
  EXPECT_EQ(updateTime(), clock.now());
}

// The first write lands at once. The next two fall within its second, so they are held back for
// the timer.
TEST_F(SyncStatusWriterTest, AHeldBackStatusIsWrittenWhenTheSecondIsOverWithoutAnotherCall) {
  writer.writeSyncStatus("/s/a.txt", SyncStatus::uploading);
  const auto firstTime = updateTime();
  writer.writeSyncStatus("/s/a.txt", SyncStatus::inSync);
  writer.writeSyncStatus("/s/b.txt", SyncStatus::downloading);

  // Not before the second is over: the timer has looked at the new time and waits again.
  clock.advance(900ms);
  // awaitSleepers confirms the timer is blocked in the clock again before the file is checked, so
  // the check does not race a write.
  ASSERT_TRUE(clock.awaitSleepers(1)) << "no timer waits for the held-back statuses";
  EXPECT_THAT(*statusDict(), ElementsAre(Pair("file:///s/a.txt", "Uploading")));
  EXPECT_EQ(updateTime(), firstTime);

  // 900 ms plus 100 ms is exactly one second after the first write, which is enough for the timer
  // to write.
  clock.advance(100ms);
  ASSERT_TRUE(test::waitFor([&] { return statusDict()->size() == 2u; }));
  EXPECT_THAT(*statusDict(), ElementsAre(Pair("file:///s/a.txt", "Synced"), Pair("file:///s/b.txt", "Syncing")));
  EXPECT_EQ(updateTime(), clock.now());

  // With nothing held back the timer stops waiting on the clock, and time passing writes nothing.
  ASSERT_TRUE(test::waitFor([&] { return clock.sleeperCount() == 0; }));
  const ino_t written = fileInode();
  clock.advance(5s);
  // After the extra five seconds the inode is unchanged, so time passing replaced nothing.
  EXPECT_EQ(fileInode(), written);
}

// Only a held-back status starts the timer, so a write that goes straight to the file leaves no
// sleeper on the clock.
TEST_F(SyncStatusWriterTest, TheTimerRunsOnlyWhileAStatusIsHeldBack) {
  writer.writeSyncStatus("/s/a.txt", SyncStatus::uploading);
  EXPECT_EQ(clock.sleeperCount(), 0u) << "nothing is held back";

  writer.writeSyncStatus("/s/a.txt", SyncStatus::inSync);
  ASSERT_TRUE(test::waitFor([&] { return clock.sleeperCount() == 1; })) << "the held-back status has no timer";

  // The end of a pass writes it: the timer has nothing left to wait for.
  writer.flush();
  EXPECT_EQ(statusDict()->at("file:///s/a.txt"), "Synced");
  ASSERT_TRUE(test::waitFor([&] { return clock.sleeperCount() == 0; }));
  const ino_t flushed = fileInode();
  clock.advance(5s);
  EXPECT_EQ(fileInode(), flushed);
}

// Each state is tried over 20 rounds with a fresh writer, since the race between destruction and
// the timer may not show in one round.
TEST_F(SyncStatusWriterTest, DestroyingTheWriterStopsItsTimer) {
  // While the timer waits for the second to pass, and once it has woken up to write: neither a
  // waiting timer nor a tick under way may outlive the writer.
  for (const bool tickBegun : {false, true}) {
    SCOPED_TRACE(tickBegun ? "tick begun" : "timer waiting");
    for (int round = 0; round < 20; ++round) {
      auto shortLived = std::make_unique<SyncStatusWriter>(defaults, clock);
      // An item of its own: the file holds the statuses of the earlier rounds, which would be no change.
      const std::string item = "/s/" + std::to_string(tickBegun) + "-" + std::to_string(round) + ".txt";
      shortLived->writeSyncStatus(item, SyncStatus::uploading);
      shortLived->writeSyncStatus(item, SyncStatus::inSync);
      ASSERT_TRUE(test::waitFor([&] { return clock.sleeperCount() == 1; }));
      if (tickBegun) {
        // Advancing the clock past the second wakes the timer, and zero sleepers means it has left
        // the clock to write.
        clock.advance(1s);
        ASSERT_TRUE(test::waitFor([&] { return clock.sleeperCount() == 0; }));
      }
      shortLived.reset();
      // The count is checked at once, not waited for, so the timer must have left the clock by the
      // time the destructor returns.
      EXPECT_EQ(clock.sleeperCount(), 0u);
      // A timer left behind would tick into the destroyed writer now.
      clock.advance(1s);
    }
  }
}

// a.txt goes to the file at once; b.txt, written in the same second, waits.
TEST_F(SyncStatusWriterTest, AfterAResetTheNextWriteHoldsOnlyNewStatuses) {
  writer.writeSyncStatus("/s/old/a.txt", SyncStatus::inSync);
  writer.writeSyncStatus("/s/old/b.txt", SyncStatus::uploading);  // held back

  // The app's reset: the writer forgets, then the whole suite goes.
  writer.reset();
  defaults.removeAll();
  clock.advance(1s);
  // A whole second later the timer would have fired. The file must still be absent, so reset()
  // dropped the held-back b.txt.
  ASSERT_TRUE(test::waitFor([&] { return clock.sleeperCount() == 0; }));
  EXPECT_FALSE(std::filesystem::exists(defaultsFile)) << "a held-back status of the erased folder was written";

  // After the reset this write goes straight to the file, and neither old entry comes back from
  // the writer's memory.
  writer.writeSyncStatus("/s/new/c.txt", SyncStatus::uploading);
  EXPECT_THAT(*statusDict(), ElementsAre(Pair("file:///s/new/c.txt", "Uploading")));
}

// flush() writes the waiting status even 10 ms into the second, and stamps the time of the flush.
// With nothing waiting, it leaves the file untouched.
TEST_F(SyncStatusWriterTest, FlushWritesWhatWaitsAndNothingWhenNothingWaits) {
  writer.writeSyncStatus("/s/a.txt", SyncStatus::uploading);
  writer.writeSyncStatus("/s/a.txt", SyncStatus::inSync);
  EXPECT_EQ(statusDict()->at("file:///s/a.txt"), "Uploading");

  clock.advance(10ms);
  writer.flush();
  EXPECT_EQ(statusDict()->at("file:///s/a.txt"), "Synced");
  EXPECT_EQ(updateTime(), clock.now());

  const ino_t flushed = fileInode();
  clock.advance(5s);
  writer.flush();
  EXPECT_EQ(fileInode(), flushed);
}

// The writer compares each status with what it knows the file holds: an equal status is neither
// written nor held back.
TEST_F(SyncStatusWriterTest, AStatusTheDictionaryAlreadyHoldsWritesNothing) {
  // Held in the file before the writer's first use, as after a restart, and written by the writer.
  defaults.set(SyncStatusWriter::kStatusDictKey,
               DefaultsValue{defaults::DefaultsDictionary{{"file:///s/old.txt", DefaultsValue{"Synced"}}}});
  const ino_t before = fileInode();
  writer.writeSyncStatus("/s/old.txt", SyncStatus::inSync);
  EXPECT_EQ(fileInode(), before) << "an entry read from the file was written again";
  EXPECT_EQ(clock.sleeperCount(), 0u) << "an unchanged entry was held back";

  writer.writeSyncStatus("/s/new.txt", SyncStatus::inSync);
  const ino_t written = fileInode();
  ASSERT_NE(written, before);
  clock.advance(5s);
  // Five seconds later the window is open, yet equal statuses still write nothing, whether the
  // writer wrote them or read them from the file.
  writer.writeSyncStatus("/s/new.txt", SyncStatus::inSync);
  writer.writeSyncStatus("/s/old.txt", SyncStatus::inSync);
  writer.flush();
  EXPECT_EQ(fileInode(), written) << "an entry the writer wrote was written again";

  // Another status for the same item is a change.
  writer.writeSyncStatus("/s/old.txt", SyncStatus::uploading);
  EXPECT_THAT(*statusDict(), ElementsAre(Pair("file:///s/new.txt", "Synced"), Pair("file:///s/old.txt", "Uploading")));
}

// Entries that follow their items. "/s/Album Two" and "/s/Album2" share "/s/Album" as the start of
// their paths but are other folders.
class SyncStatusEntriesTest : public SyncStatusWriterTest {
 protected:
  // All eight items are written in step, then x.txt fails. The writes fall in one instant, so most
  // are held back until flush() lands them.
  SyncStatusEntriesTest() {
    for (const char* item : {"/s/a.txt", "/s/Album", "/s/Album/mix/x.txt", "/s/Album/y.txt", "/s/Album Two/z.txt",
                             "/s/Album2", "/s/Album2/w.txt", "/old/Album/v.txt"}) {
      writer.writeSyncStatus(item, SyncStatus::inSync);
    }
    writer.writeSyncStatus("/s/Album/mix/x.txt", SyncStatus::failed);
    writer.flush();
  }

  // Flushing first makes held-back removals and moves reach the file. The keys come back in the
  // map's sorted order.
  std::vector<std::string> keys() {
    writer.flush();
    std::vector<std::string> found;
    const auto dictionary = statusDict().value();
    for (const auto& [key, status] : dictionary) found.push_back(key);
    return found;
  }
};

// Removing a folder takes its own key and every key below it. It leaves "/s/Album Two",
// "/s/Album2" and "/old/Album" untouched, and removing a path that has no entry changes nothing.
TEST_F(SyncStatusEntriesTest, RemovingAFolderRemovesEverythingBelowItAndNothingBeside) {
  writer.removeSyncStatuses("/s/Album");
  EXPECT_THAT(keys(), ElementsAre("file:///old/Album/v.txt", "file:///s/Album%20Two/z.txt", "file:///s/Album2",
                                  "file:///s/Album2/w.txt", "file:///s/a.txt"));

  writer.removeSyncStatuses("/s/a.txt");
  writer.removeSyncStatuses("/s/never-there.txt");
  EXPECT_THAT(keys(), ElementsAre("file:///old/Album/v.txt", "file:///s/Album%20Two/z.txt", "file:///s/Album2",
                                  "file:///s/Album2/w.txt"));
}

// "/s/Live" already holds Uploading, and that newer entry is kept over the moved folder's Synced.
// The entries below the folder move along with their statuses, x.txt's SyncFailed among them.
TEST_F(SyncStatusEntriesTest, MovingAFolderTakesEveryStatusBelowItAlongAndKeepsNewerOnes) {
  writer.writeSyncStatus("/s/Live", SyncStatus::uploading);
  writer.moveSyncStatuses("/s/Album", "/s/Live");

  writer.flush();
  EXPECT_THAT(*statusDict(), ElementsAre(Pair("file:///old/Album/v.txt", "Synced"),
                                         Pair("file:///s/Album%20Two/z.txt", "Synced"),
                                         Pair("file:///s/Album2", "Synced"), Pair("file:///s/Album2/w.txt", "Synced"),
                                         Pair("file:///s/Live", "Uploading"),
                                         Pair("file:///s/Live/mix/x.txt", "SyncFailed"),
                                         Pair("file:///s/Live/y.txt", "Synced"), Pair("file:///s/a.txt", "Synced")));
}

// Below "/s" only the listed items and what lies in the unlisted folder stay. The unlisted
// "/s/Album/mix/x.txt" and "/s/Album Two/z.txt" go, and so does "/old/Album/v.txt", which lies
// outside the sync folder.
TEST_F(SyncStatusEntriesTest, KeepsOnlyTheListedItemsOfTheSyncFolderAndWhatLiesInUnlistedFolders) {
  ListedStatusKeys listed("/s");
  for (const char* item : {"/s/a.txt", "/s/Album", "/s/Album/y.txt"}) listed.addItem(item);
  // A listed path that has no entry adds none.
  listed.addItem("/s/b.txt");
  listed.addUnlistedFolder("/s/Album2");

  writer.keepOnlyListed(listed);

  EXPECT_THAT(keys(), ElementsAre("file:///s/Album", "file:///s/Album/y.txt", "file:///s/Album2",
                                  "file:///s/Album2/w.txt", "file:///s/a.txt"));
}

TEST_F(SyncStatusEntriesTest, RemovalsAndMovesKeepToOneWriteASecond) {
  // After two seconds the window is open, so the removal is written at once. The move and
  // keepOnlyListed come 10 ms later and are held back, which leaves "/s/Album" in the file.
  clock.advance(2s);
  writer.removeSyncStatuses("/s/a.txt");
  const ino_t written = fileInode();
  clock.advance(10ms);
  writer.moveSyncStatuses("/s/Album", "/s/Live");
  writer.keepOnlyListed(ListedStatusKeys("/s"));
  EXPECT_EQ(fileInode(), written);
  EXPECT_EQ(statusDict()->count("file:///s/Album"), 1u);

  // When the second is over, the timer writes both held-back changes. An empty listing keeps
  // nothing, so the dictionary ends up empty.
  clock.advance(1s);
  ASSERT_TRUE(test::waitFor([&] { return statusDict()->empty(); }));
}

// writeInSyncUnlessFailed leaves a SyncFailed entry as it is, replaces Uploading, and adds Synced
// for an item that has no entry.
TEST_F(SyncStatusEntriesTest, InStepLeavesAFailureAndReplacesAnythingElse) {
  writer.writeSyncStatus("/s/Album2", SyncStatus::uploading);
  writer.writeInSyncUnlessFailed("/s/Album/mix/x.txt");
  writer.writeInSyncUnlessFailed("/s/Album2");
  writer.writeInSyncUnlessFailed("/s/new");
  writer.flush();
  EXPECT_EQ(statusDict()->at("file:///s/Album/mix/x.txt"), "SyncFailed");
  EXPECT_EQ(statusDict()->at("file:///s/Album2"), "Synced");
  EXPECT_EQ(statusDict()->at("file:///s/new"), "Synced");
}

// The writer finds the folder of the item it wrote last without looking it up again; a change that
// took that folder out of the dictionary must not leave a later entry in a folder that is gone.
TEST_F(SyncStatusEntriesTest, AnEntryWrittenIntoAFolderJustTakenOutIsKept) {
  const std::pair<const char*, std::function<void(SyncStatusWriter&)>> changes[] = {
      {"removed", [](SyncStatusWriter& w) { w.removeSyncStatuses("/s/Album/mix"); }},
      {"removed with its parent", [](SyncStatusWriter& w) { w.removeSyncStatuses("/s/Album"); }},
      {"moved", [](SyncStatusWriter& w) { w.moveSyncStatuses("/s/Album", "/s/Live"); }},
      {"not listed", [](SyncStatusWriter& w) { w.keepOnlyListed(ListedStatusKeys("/s")); }},
  };
  // The rounds share one writer. Each round first writes x.txt again, so the folder is back in the
  // dictionary before the change takes it out.
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    writer.writeSyncStatus("/s/Album/mix/x.txt", SyncStatus::failed);
    change(writer);
    writer.writeSyncStatus("/s/Album/mix/new.txt", SyncStatus::uploading);
    // The DiskItem form of writeSyncStatus must yield the same key as the path of that item below
    // "/s".
    writer.writeSyncStatus(DiskItem("/s", "Album/mix/x.txt", false, "1", Clock::WallTime{}), SyncStatus::inSync);
    writer.flush();
    EXPECT_EQ(statusDict()->at("file:///s/Album/mix/new.txt"), "Uploading");
    EXPECT_EQ(statusDict()->at("file:///s/Album/mix/x.txt"), "Synced");
  }
}

// Entries read from the file, one change, and the file after it. The dictionary keeps a key as its
// folder's text and its own name, and a status as a number for its text: keys of every shape the
// file may hold and texts this app does not write must come back as they were.
struct FileEntriesCase {
  const char* name;
  // These entries are set in the file before the case's writer is built, so the writer starts from
  // them.
  std::map<std::string, std::string> before;
  std::function<void(SyncStatusWriter&)> change;
  // The whole dictionary expected after flush(). Comparing the maps fails on any extra, missing or
  // changed key.
  std::map<std::string, std::string> after;
};

TEST_F(SyncStatusWriterTest, EntriesReadFromTheFileFollowTheChangesAndKeepTheirShape) {
  const FileEntriesCase cases[] = {
      {"keys without a folder, with a trailing slash or empty, and unknown texts, stay as they were",
       {{"plain", "Synced"}, {"", "Hidden"}, {"file:///s/Album/", "Later"}, {"file:///s/a.txt", "NewerState"}},
       [](SyncStatusWriter& w) { w.writeSyncStatus("/s/b.txt", SyncStatus::inSync); },
       {{"plain", "Synced"},
        {"", "Hidden"},
        {"file:///s/Album/", "Later"},
        {"file:///s/a.txt", "NewerState"},
        {"file:///s/b.txt", "Synced"}}},
      {"an unknown text is no failure: in step replaces it",
       {{"file:///s/a.txt", "NewerState"}},
       [](SyncStatusWriter& w) { w.writeInSyncUnlessFailed("/s/a.txt"); },
       {{"file:///s/a.txt", "Synced"}}},
      {"a folder's key with a trailing slash goes with the folder, a sibling whose name it starts does not",
       {{"file:///s/A", "Synced"},
        {"file:///s/A/", "Synced"},
        {"file:///s/A/x", "Synced"},
        {"file:///s/A%20B/y", "Synced"},
        {"file:///s/A-B", "Synced"},
        {"file:///s/AB/z", "Synced"}},
       [](SyncStatusWriter& w) { w.removeSyncStatuses("/s/A"); },
       {{"file:///s/A%20B/y", "Synced"}, {"file:///s/A-B", "Synced"}, {"file:///s/AB/z", "Synced"}}},
      {"a folder moved onto one with entries adds what that one lacks and keeps what it has",
       {{"file:///s/A/x", "Synced"},
        {"file:///s/A/y", "SyncFailed"},
        {"file:///s/A/sub/z", "Synced"},
        {"file:///s/B/y", "Uploading"},
        {"file:///s/B/w", "Synced"}},
       [](SyncStatusWriter& w) { w.moveSyncStatuses("/s/A", "/s/B"); },
       {{"file:///s/B/sub/z", "Synced"},
        {"file:///s/B/w", "Synced"},
        {"file:///s/B/x", "Synced"},
        {"file:///s/B/y", "Uploading"}}},
      {"a folder moved below another sync folder's own",
       {{"file:///s/A", "Synced"},
        {"file:///s/A/x", "Synced"},
        {"file:///s/A/sub/z", "Uploading"},
        {"file:///s%20Backup/A/old", "Synced"}},
       [](SyncStatusWriter& w) { w.moveSyncStatuses("/s/A", "/s Backup/A"); },
       {{"file:///s%20Backup/A", "Synced"},
        {"file:///s%20Backup/A/old", "Synced"},
        {"file:///s%20Backup/A/sub/z", "Uploading"},
        {"file:///s%20Backup/A/x", "Synced"}}},
      {"a folder moved into a folder of its own",
       {{"file:///s/A", "Synced"}, {"file:///s/A/x", "Uploading"}},
       [](SyncStatusWriter& w) { w.moveSyncStatuses("/s/A", "/s/A/inner"); },
       {{"file:///s/A/inner", "Synced"}, {"file:///s/A/inner/x", "Uploading"}}},
      {"a file moved to another folder",
       {{"file:///s/A/x", "Uploading"}, {"file:///s/A/y", "Synced"}},
       [](SyncStatusWriter& w) { w.moveSyncStatuses("/s/A/x", "/s/C/x2"); },
       {{"file:///s/A/y", "Synced"}, {"file:///s/C/x2", "Uploading"}}},
  };
  int fileNumber = 0;
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Each case gets a file of its own, so no case sees the entries of another.
    DefaultsSuite file(folder.path() / ("case-" + std::to_string(++fileNumber) + ".json"));
    defaults::DefaultsDictionary before;
    for (const auto& [key, status] : testCase.before) before.emplace(key, DefaultsValue{status});
    file.set(SyncStatusWriter::kStatusDictKey, DefaultsValue{std::move(before)});
    // The writer is built after the file is set, so it starts from that case's entries.
    SyncStatusWriter caseWriter(file, clock);

    testCase.change(caseWriter);
    caseWriter.flush();

    EXPECT_EQ(file.stringDictionary(SyncStatusWriter::kStatusDictKey), testCase.after);
  }
}

// Of 60 items, those with i % 5 != 0 are removed, 48 in all. The 12 that stay are 0, 5, ..., 55;
// the odd ones among them failed. Then one item is added and the folder moves, so 13 entries are
// expected, and the sync log must stay empty.
TEST_F(SyncStatusWriterTest, AFolderThatLostMostOfItsEntriesKeepsTheRestIntact) {
  test::ScopedLogCapture capture;
  // Names of different lengths, so that an entry read at a stale place would show once the bytes
  // of the removed names were given back.
  const auto item = [](int i) {
    // For example, item(3) is "/s/F/nnnn3", since 3 % 7 + 1 = 4.
    return "/s/F/" + std::string(static_cast<std::size_t>(i % 7 + 1), 'n') + std::to_string(i);
  };
  for (int i = 0; i < 60; ++i) writer.writeSyncStatus(item(i), i % 2 ? SyncStatus::failed : SyncStatus::inSync);
  for (int i = 0; i < 60; ++i) {
    if (i % 5 != 0) writer.removeSyncStatuses(item(i));
  }
  writer.writeSyncStatus("/s/F/later", SyncStatus::uploading);
  writer.moveSyncStatuses("/s/F", "/s/G");
  writer.flush();

  std::map<std::string, std::string> expected{{"file:///s/G/later", "Uploading"}};
  for (int i = 0; i < 60; i += 5) {
    // substr(5) strips "/s/F/", which is five characters, leaving the item's name to rebuild under
    // "/s/G".
    expected.emplace(fileUrlText("/s/G/" + item(i).substr(5)), i % 2 ? "SyncFailed" : "Synced");
  }
  EXPECT_EQ(statusDict(), expected);
  EXPECT_THAT(capture.log().texts("sync"), testing::IsEmpty());
}

// A listed item added twice is kept once. An item outside the sync folder is never kept, and nor
// is a key with a trailing slash, the bare folder's key, a sibling whose name starts with
// "Locked", or an empty key.
TEST(ListedStatusKeysTest, KeepsListedItemsOfItsSyncFolderOnly) {
  ListedStatusKeys listed("/s");
  for (const char* item : {"/s/a.txt", "/s/Album", "/s/Album/y.txt", "/s/Album/y.txt", "/t/b.txt"}) {
    listed.addItem(item);
  }
  listed.addUnlistedFolder("/s/Locked");
  const std::pair<const char*, bool> cases[] = {
      {"file:///s/a.txt", true},
      {"file:///s/Album", true},
      {"file:///s/Album/y.txt", true},
      {"file:///s/Locked", true},
      {"file:///s/Locked/deep/z.txt", true},
      // The same path below another folder.
      {"file:///t/a.txt", false},
      {"file:///s%20Backup/a.txt", false},
      {"file:///sa.txt", false},
      // Listed, but outside the sync folder.
      {"file:///t/b.txt", false},
      {"file:///s/", false},
      {"file:///s", false},
      {"file:///s/Album/", false},
      {"file:///s/Locked%20Two/x", false},
      {"file:///s/b.txt", false},
      {"", false},
  };
  for (const auto& [key, kept] : cases) {
    SCOPED_TRACE(key);
    EXPECT_EQ(listed.keeps(key), kept);
  }
}

// A listed item's key is made from its path below the sync folder; it must be the key its absolute
// path gives, however the folder's path is spelt and whatever bytes the names hold.
TEST(ListedStatusKeysTest, AListedItemIsKeptUnderTheKeyOfItsAbsolutePath) {
  // The folder is spelt with and without a trailing slash, with a space and as a relative path.
  // Each item's key must still match the key of its absolute path.
  for (const std::string syncDirectory : {"/s", "/s/", "/home/ann/My Tessary", "relative/Tessary"}) {
    SCOPED_TRACE(syncDirectory);
    ListedStatusKeys listed(syncDirectory);
    std::vector<DiskItem> items;
    for (const char* path : {"a.txt", "Album", "Album/take 1.wav", "Album/mix/100%.wav", "Caf\xC3\xA9/x#?.txt"}) {
      items.emplace_back(syncDirectory, path, false, "1", Clock::WallTime{});
      listed.addListedItem(items.back());
    }
    // Adding an item that is already listed changes nothing.
    listed.addListedItem(items.front());
    for (const auto& item : items) {
      EXPECT_TRUE(listed.keeps(fileUrlText(item.url()))) << item.rootRelativePath();
      EXPECT_EQ(item.urlText(), fileUrlText(item.url()));
    }
    // These are near misses: a shorter name, a trailing slash, and an already encoded "100%25",
    // which names a different file from "100%".
    for (const char* other : {"b.txt", "Album/take", "Album/take 1.wav/", "Album/mix/100%25.wav"}) {
      EXPECT_FALSE(listed.keeps(fileUrlText(DiskItem(syncDirectory, other, false, "1", Clock::WallTime{}).url())))
          << other;
    }
  }
}

// One thread keeps reading the whole file while 299 more writes land, one second apart, so each
// goes to the file at once. problems is touched only by that thread and is read after join().
TEST_F(SyncStatusWriterTest, AReaderAlwaysSeesACompleteDictionaryWithItsTime) {
  constexpr int kWrites = 300;
  std::atomic<bool> done = false;
  std::atomic<int> reads = 0;
  std::vector<std::string> problems;
  // From the first write on, a damaged or half-written file would read as one without the key.
  writer.writeSyncStatus("/s/0.txt", SyncStatus::inSync);
  std::thread badgeExtension([&] {
    const DefaultsSuite extension(defaultsFile);
    while (!done) {
      const auto everything = extension.dictionaryRepresentation();
      ++reads;
      const auto statuses = everything.find(SyncStatusWriter::kStatusDictKey);
      if (statuses == everything.end()) {
        problems.push_back("no dictionary");
        continue;
      }
      if (!everything.contains(SyncStatusWriter::kStatusDictUpdateTimeKey)) {
        problems.push_back("a dictionary without its time");
      }
      const auto& dictionary = std::get<defaults::DefaultsDictionary>(statuses->second.value);
      // Writes add the items 0, 1, 2, ... in order: a complete dictionary holds the first n.
      for (std::size_t i = 0; i < dictionary.size(); ++i) {
        if (!dictionary.contains(fileUrlText("/s/" + std::to_string(i) + ".txt"))) {
          problems.push_back("items missing from a dictionary of " + std::to_string(dictionary.size()));
          break;
        }
      }
    }
  });
  for (int i = 1; i < kWrites; ++i) {
    clock.advance(1s);
    writer.writeSyncStatus("/s/" + std::to_string(i) + ".txt", SyncStatus::inSync);
  }
  // This lets the reader make more than ten reads before it is told to stop.
  test::waitFor([&] { return reads.load() > 10; });
  done = true;
  badgeExtension.join();

  EXPECT_THAT(problems, testing::IsEmpty());
  // The first write plus the 299 in the loop make 300 items.
  EXPECT_EQ(statusDict()->size(), static_cast<std::size_t>(kWrites));
}

TEST_F(SyncStatusWriterTest, AFileThatCannotBeWrittenIsLoggedAndTriedAgain) {
  test::ScopedLogCapture capture;
  // A plain file where the suite's folder should be makes every write to the suite's path fail.
  test::writeFile(folder.path() / "blocker", "a file where the folder should be");
  DefaultsSuite blocked(folder.path() / "blocker" / "group.json");
  SyncStatusWriter blockedWriter(blocked, clock);

  blockedWriter.writeSyncStatus("/s/a.txt", SyncStatus::inSync);
  EXPECT_THAT(capture.log().texts("sync"), ElementsAre(testing::StartsWith("[!!] Could not write item statuses: ")));

  // Once the blocker is gone, flush() writes the status that failed before, so a failed write
  // leaves it waiting.
  std::filesystem::remove(folder.path() / "blocker");
  blockedWriter.flush();
  EXPECT_THAT(*blocked.stringDictionary(SyncStatusWriter::kStatusDictKey),
              ElementsAre(Pair("file:///s/a.txt", "Synced")));
}

TEST_F(SyncStatusWriterTest, ASuiteThatCannotBeReadIsLoggedAndKeepsTheOtherKeys) {
  test::ScopedLogCapture capture;
  // Cut off after the sync folder's entry: a write that took it for empty would drop that entry.
  const std::string damaged = R"({"selectedDirPath": {"string": "/home/ann/Tessary"}, "StatusDict": {"dicti)";
  test::writeFile(defaultsFile, damaged);

  // The damaged file cannot be read, so the write is logged as failed rather than starting from an
  // empty dictionary.
  writer.writeSyncStatus("/s/a.txt", SyncStatus::inSync);

  EXPECT_THAT(capture.log().texts("sync"), ElementsAre(testing::StartsWith("[!!] Could not write item statuses: ")));
  // The file is byte for byte as it was, so nothing was written over the unreadable suite.
  EXPECT_EQ(test::readFile(defaultsFile), damaged);
}

}  // namespace
}  // namespace tessary
