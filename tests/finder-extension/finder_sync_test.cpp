#include "finder-extension/finder_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "foundation/defaults_json.h"
#include "foundation/file_url.h"
#include "foundation/log_context.h"
#include "foundation/manual_clock.h"
#include "foundation/sync_status.h"
#include "sync/sync_status_writer.h"
#include "tests/finder-extension/fake_finder_sync_controller.h"
#include "tests/support/log_capture.h"
#include "tests/support/temporary_folder.h"

namespace tessary::finder {
namespace {

using namespace std::chrono_literals;
using defaults::DefaultsDictionary;
using defaults::DefaultsValue;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;
using BadgeSet = test::FakeFinderSyncController::BadgeSet;

class FinderSyncTest : public testing::Test {
 protected:
  void SetUp() override { defaults.set(FinderSync::kSelectedDirPathKey, DefaultsValue{syncFolder.string()}); }

  std::unique_ptr<FinderSync> start() {
    auto finderSync = std::make_unique<FinderSync>(controller, defaults, clock);
    controller.takeBadgesSet();
    return finderSync;
  }

  std::string urlOf(const std::string& relative) const { return fileUrlText(syncFolder / relative); }

  // What the app publishes: the whole dictionary and the time of the change.
  void publish(const std::map<std::string, std::string>& statuses, Clock::WallTime updateTime) {
    DefaultsDictionary dictionary;
    for (const auto& [url, status] : statuses) dictionary.emplace(url, DefaultsValue{status});
    defaults.set({{FinderSync::kStatusDictKey, DefaultsValue{std::move(dictionary)}},
                  {FinderSync::kStatusDictUpdateTimeKey, DefaultsValue{updateTime}}});
  }

  test::TemporaryFolder folder;
  std::filesystem::path syncFolder = folder.path() / "Tessary";
  defaults::DefaultsSuite defaults{folder.path() / "group.json"};
  ManualClock clock;
  test::FakeFinderSyncController controller;
  const Clock::WallTime t1 = Clock::WallTime{} + 1000s;
  const Clock::WallTime t2 = t1 + 5s;
};

TEST_F(FinderSyncTest, RegistersOneBadgePerStatusWhosePictureLoads) {
  controller.missingImages = {"arrow.up.circle.fill"};
  auto finderSync = start();

  std::vector<test::FakeFinderSyncController::Registration> expected;
  for (const SyncStatus status : SyncStatus::allCases()) {
    if (status == SyncStatus::downloading) continue;  // its picture is missing
    expected.push_back({"picture of " + std::string(status.badgeSymbolName()), std::string(status.badgeLabel()),
                        std::string(status.rawValue())});
  }
  EXPECT_EQ(controller.registrations(), expected);
}

TEST_F(FinderSyncTest, ObservesTheSyncFolderNamedAtStart) {
  test::ScopedLogCapture logs;
  auto finderSync = start();

  EXPECT_THAT(controller.directoryUrls(), ElementsAre(std::set{fileUrlText(syncFolder)}));
  EXPECT_EQ(finderSync->rootSyncUrl(), fileUrlText(syncFolder));
  EXPECT_THAT(logs.log().texts("ext"), ElementsAre("Using finder sync root url: " + syncFolder.string()));
  EXPECT_FALSE(finderSync->isRefreshing());
}

TEST_F(FinderSyncTest, WithoutSyncFolderObservesNothing) {
  defaults.remove(FinderSync::kSelectedDirPathKey);
  auto finderSync = start();

  EXPECT_THAT(controller.directoryUrls(), ElementsAre(IsEmpty()));
  EXPECT_EQ(finderSync->rootSyncUrl(), std::nullopt);
}

TEST_F(FinderSyncTest, AnswersBadgeRequestsFromTheStatusDictionary) {
  struct Case {
    const char* name;
    std::string requested;
    std::optional<DefaultsValue> statusDict;  // none: absent
    std::vector<BadgeSet> expected;
    const char* logged;  // the line written to the log, if any
  };
  const std::string file = urlOf("Album/a b.txt");
  const DefaultsValue statuses{DefaultsDictionary{{file, DefaultsValue{std::string("Uploading")}}}};
  const Case cases[] = {
      {"the sync folder itself", fileUrlText(syncFolder), statuses, {}, nullptr},
      {"an item with an entry", file, statuses, {{"Uploading", file}}, nullptr},
      {"an item without an entry", urlOf("other.txt"), statuses, {{"NotSynced", urlOf("other.txt")}},
       "unknown status for url"},
      {"no dictionary", file, std::nullopt, {{"NotSynced", file}}, "unknown status for url"},
      {"a text instead of a dictionary", file, DefaultsValue{std::string("Synced")}, {{"NotSynced", file}},
       "unknown status for url"},
      {"a dictionary holding a number", file,
       DefaultsValue{DefaultsDictionary{{file, DefaultsValue{std::int64_t{5}}}}}, {{"NotSynced", file}},
       "unknown status for url"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.statusDict ? defaults.set(FinderSync::kStatusDictKey, *c.statusDict)
                 : defaults.remove(FinderSync::kStatusDictKey);
    auto finderSync = start();
    test::ScopedLogCapture logs;

    finderSync->requestBadgeIdentifierForUrl(c.requested);

    EXPECT_EQ(controller.takeBadgesSet(), c.expected);
    if (c.logged) {
      // A notice, with the item's path as context.
      EXPECT_THAT(logs.log().texts("ext"),
                  ElementsAre(std::string("[!] ") + c.logged + ": " + tessary::urlPath(c.requested)));
    } else {
      EXPECT_THAT(logs.log().texts("ext"), IsEmpty());
    }
  }
}

TEST_F(FinderSyncTest, LogsTheBadgeOfAnItemWithAnEntryAsDebugLine) {
  publish({{urlOf("a.txt"), "Synced"}}, t1);
  auto finderSync = start();
  test::ScopedLogCapture logs;

  finderSync->requestBadgeIdentifierForUrl(urlOf("a.txt"));

  EXPECT_THAT(logs.belowMinimum().texts("ext"),
              ElementsAre("setting badge for url: (status) Synced (url) " + (syncFolder / "a.txt").string() + " "));
}

TEST_F(FinderSyncTest, FindsTheStatusTheAppsWriterRecorded) {
  // The writer and the badges key an item by the same text, also for names a URL must escape.
  const auto item = syncFolder / "Album" / "caf\xC3\xA9 #1.txt";
  SyncStatusWriter writer(defaults, clock);
  writer.writeSyncStatus(item, SyncStatus::failedOverStorageLimit);
  writer.flush();
  auto finderSync = start();

  finderSync->requestBadgeIdentifierForUrl(fileUrlText(item));

  EXPECT_THAT(controller.takeBadgesSet(), ElementsAre(BadgeSet{"FailedOverStorageLimit", fileUrlText(item)}));
}

TEST_F(FinderSyncTest, RefreshSetsOnlyTheEntriesThatChangedSinceTheLastRefresh) {
  auto finderSync = start();
  publish({{urlOf("a.txt"), "Synced"}, {urlOf("b.txt"), "Syncing"}}, t1);
  finderSync->refreshBadges();
  // The first refresh sets every entry.
  EXPECT_THAT(controller.takeBadgesSet(),
              ElementsAre(BadgeSet{"Synced", urlOf("a.txt")}, BadgeSet{"Syncing", urlOf("b.txt")}));

  // "Uploading" then "Synced" for a new file between two ticks: only "Synced" is set, and the
  // unchanged entry is not set again.
  publish({{urlOf("a.txt"), "Synced"}, {urlOf("b.txt"), "Syncing"}, {urlOf("c.txt"), "Uploading"}}, t2);
  publish({{urlOf("a.txt"), "Synced"}, {urlOf("b.txt"), "Syncing"}, {urlOf("c.txt"), "Synced"}}, t2 + 1s);
  finderSync->refreshBadges();
  EXPECT_THAT(controller.takeBadgesSet(), ElementsAre(BadgeSet{"Synced", urlOf("c.txt")}));

  // An entry the app no longer writes is not cleared: its item keeps its last badge.
  publish({{urlOf("a.txt"), "SyncFailed"}}, t2 + 2s);
  finderSync->refreshBadges();
  EXPECT_THAT(controller.takeBadgesSet(), ElementsAre(BadgeSet{"SyncFailed", urlOf("a.txt")}));
}

TEST_F(FinderSyncTest, RefreshNoticesNothingWhileTheUpdateTimeIsUnchanged) {
  auto finderSync = start();
  publish({{urlOf("a.txt"), "Uploading"}}, t1);
  finderSync->refreshBadges();
  controller.takeBadgesSet();

  publish({{urlOf("a.txt"), "Synced"}}, t1);
  finderSync->refreshBadges();
  EXPECT_THAT(controller.takeBadgesSet(), IsEmpty());

  // Nor without any update time.
  defaults.remove(FinderSync::kStatusDictUpdateTimeKey);
  finderSync->refreshBadges();
  EXPECT_THAT(controller.takeBadgesSet(), IsEmpty());
  // Nor when it is not a date.
  defaults.set(FinderSync::kStatusDictUpdateTimeKey, DefaultsValue{std::string("2030-01-01")});
  finderSync->refreshBadges();
  EXPECT_THAT(controller.takeBadgesSet(), IsEmpty());
}

TEST_F(FinderSyncTest, RefreshRemembersNothingFromADictionaryOfTheWrongType) {
  auto finderSync = start();
  defaults.set({{FinderSync::kStatusDictKey,
                 DefaultsValue{DefaultsDictionary{{urlOf("a.txt"), DefaultsValue{std::string("Synced")}},
                                                  {urlOf("b.txt"), DefaultsValue{true}}}}},
                {FinderSync::kStatusDictUpdateTimeKey, DefaultsValue{t1}}});
  finderSync->refreshBadges();
  EXPECT_THAT(controller.takeBadgesSet(), IsEmpty());

  // Neither the time nor the entries were remembered: the same time with a good dictionary counts.
  publish({{urlOf("a.txt"), "Synced"}}, t1);
  finderSync->refreshBadges();
  EXPECT_THAT(controller.takeBadgesSet(), ElementsAre(BadgeSet{"Synced", urlOf("a.txt")}));
}

TEST_F(FinderSyncTest, RefreshSkipsKeysThatAreNoUrl) {
  auto finderSync = start();
  publish({{"no url at all", "Synced"}, {"file:///s/bad%zz", "Synced"}, {urlOf("a.txt"), "Synced"}}, t1);
  finderSync->refreshBadges();
  EXPECT_THAT(controller.takeBadgesSet(), ElementsAre(BadgeSet{"Synced", urlOf("a.txt")}));
}

TEST_F(FinderSyncTest, TimerRunsWhileTheHostShowsAFolder) {
  auto finderSync = start();
  const std::string album = urlOf("Album");
  const std::string photos = urlOf("Photos");
  auto tick = [&] {
    clock.advance(10s);
    ASSERT_TRUE(clock.awaitSleepers(1));
  };
  // Each tick with a new update time sets the one entry again under a new status.
  int version = 0;
  auto publishNext = [&] {
    ++version;
    publish({{urlOf("a.txt"), version % 2 ? "Synced" : "Uploading"}}, t1 + std::chrono::seconds(version));
  };

  publishNext();
  finderSync->beginObservingDirectoryAtUrl(album);
  finderSync->beginObservingDirectoryAtUrl(photos);
  EXPECT_TRUE(finderSync->isRefreshing());
  ASSERT_TRUE(clock.awaitSleepers(1));
  tick();
  EXPECT_THAT(controller.takeBadgesSet(), ElementsAre(BadgeSet{"Synced", urlOf("a.txt")}));

  finderSync->endObservingDirectoryAtUrl(album);
  EXPECT_TRUE(finderSync->isRefreshing());  // Photos is still shown
  finderSync->endObservingDirectoryAtUrl(photos);
  EXPECT_FALSE(finderSync->isRefreshing());
  EXPECT_THAT(finderSync->observedUrls(), IsEmpty());
  publishNext();
  clock.advance(30s);  // no tick runs while suspended
  EXPECT_THAT(controller.takeBadgesSet(), IsEmpty());

  finderSync->beginObservingDirectoryAtUrl(album);
  EXPECT_TRUE(finderSync->isRefreshing());
  EXPECT_THAT(finderSync->observedUrls(), ElementsAre(album));
  ASSERT_TRUE(clock.awaitSleepers(1));  // the ticks missed while suspended come as one
  EXPECT_THAT(controller.takeBadgesSet(), ElementsAre(BadgeSet{"Uploading", urlOf("a.txt")}));
  publishNext();
  tick();
  EXPECT_THAT(controller.takeBadgesSet(), ElementsAre(BadgeSet{"Synced", urlOf("a.txt")}));
}

TEST_F(FinderSyncTest, TickFollowsANewSyncFolder) {
  test::ScopedLogCapture logs;
  auto finderSync = start();
  const auto otherFolder = folder.path() / "Elsewhere" / "Tessary";
  publish({{fileUrlText(syncFolder), "Synced"}}, t1);
  finderSync->refreshBadges();
  controller.takeBadgesSet();

  // Another folder after a new sign-in: observed from the next tick on, and its root has no badge.
  defaults.set(FinderSync::kSelectedDirPathKey, DefaultsValue{otherFolder.string()});
  finderSync->requestBadgeIdentifierForUrl(fileUrlText(otherFolder));
  EXPECT_THAT(controller.takeBadgesSet(), ElementsAre(BadgeSet{"NotSynced", fileUrlText(otherFolder)}));
  finderSync->refreshBadges();
  EXPECT_EQ(finderSync->rootSyncUrl(), fileUrlText(otherFolder));
  EXPECT_EQ(controller.directoryUrls().back(), std::set{fileUrlText(otherFolder)});
  EXPECT_TRUE(logs.log().contains("Using finder sync root url: " + otherFolder.string()));
  finderSync->requestBadgeIdentifierForUrl(fileUrlText(otherFolder));
  EXPECT_THAT(controller.takeBadgesSet(), IsEmpty());
  // The old folder is an item like any other now.
  finderSync->requestBadgeIdentifierForUrl(fileUrlText(syncFolder));
  EXPECT_THAT(controller.takeBadgesSet(), ElementsAre(BadgeSet{"Synced", fileUrlText(syncFolder)}));

  // An unchanged path changes nothing.
  const auto calls = controller.directoryUrls().size();
  finderSync->refreshBadges();
  EXPECT_EQ(controller.directoryUrls().size(), calls);

  // Log out: nothing is observed any more.
  defaults.remove(FinderSync::kSelectedDirPathKey);
  finderSync->refreshBadges();
  EXPECT_EQ(finderSync->rootSyncUrl(), std::nullopt);
  EXPECT_THAT(controller.directoryUrls().back(), IsEmpty());
}

TEST_F(FinderSyncTest, ABadgeRequestAnswersFromTheDictionaryOfTheLastTick) {
  publish({{urlOf("a.txt"), "Uploading"}}, t1);
  auto finderSync = start();
  finderSync->requestBadgeIdentifierForUrl(urlOf("a.txt"));
  EXPECT_THAT(controller.takeBadgesSet(), ElementsAre(BadgeSet{"Uploading", urlOf("a.txt")}));

  // The file is not read again for a request: the new status shows from the next tick on.
  publish({{urlOf("a.txt"), "Synced"}, {urlOf("b.txt"), "Syncing"}}, t2);
  finderSync->requestBadgeIdentifierForUrl(urlOf("a.txt"));
  finderSync->requestBadgeIdentifierForUrl(urlOf("b.txt"));
  EXPECT_THAT(controller.takeBadgesSet(),
              ElementsAre(BadgeSet{"Uploading", urlOf("a.txt")}, BadgeSet{"NotSynced", urlOf("b.txt")}));

  finderSync->refreshBadges();
  controller.takeBadgesSet();
  finderSync->requestBadgeIdentifierForUrl(urlOf("a.txt"));
  finderSync->requestBadgeIdentifierForUrl(urlOf("b.txt"));
  EXPECT_THAT(controller.takeBadgesSet(),
              ElementsAre(BadgeSet{"Synced", urlOf("a.txt")}, BadgeSet{"Syncing", urlOf("b.txt")}));
}

// The tick reads the file again only when one of device, inode, size and modification time (to
// the nanosecond) changed. Each case changes the file's contents behind the app's back (a new status and a new
// update time) and keeps all of the file's identity but what the case names; a change that was not
// noticed leaves both the badges and the answers to requests as they were.
TEST_F(FinderSyncTest, TheTickReadsTheFileAgainOnlyWhenItsIdentityChanged) {
  struct Case {
    const char* name;
    const char* newStatus;  // "Hidden" keeps the file's size, "SyncFailed" does not
    bool newInode;          // written to another file renamed over it, else rewritten in place
    long secondsLater;      // the new modification time, after the old one
    long nanosecondsLater;
    bool noticed;
  };
  const Case cases[] = {
      {"nothing of its identity changed", "Hidden", false, 0, 0, false},
      {"a new inode", "Hidden", true, 0, 0, true},
      {"another size", "SyncFailed", false, 0, 0, true},
      {"another modification time", "Hidden", false, 1, 0, true},
      {"a modification time later within the same second", "Hidden", false, 0, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish({{urlOf("a.txt"), "Synced"}}, t1);
    // Written in the middle of a second, so that a later time within it exists.
    const timespec middleOfASecond[2] = {{1'000'000, 500'000'000}, {1'000'000, 500'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, defaults.file().c_str(), middleOfASecond, 0), 0);
    auto finderSync = start();
    finderSync->refreshBadges();
    ASSERT_THAT(controller.takeBadgesSet(), ElementsAre(BadgeSet{"Synced", urlOf("a.txt")}));

    struct stat before {};
    ASSERT_EQ(::stat(defaults.file().c_str(), &before), 0);
    std::string text = (std::ostringstream() << std::ifstream(defaults.file()).rdbuf()).str();
    const auto replace = [&text](const std::string& from, const std::string& to) {
      const auto at = text.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      text.replace(at, from.size(), to);
    };
    replace("\"Synced\"", std::string("\"") + c.newStatus + "\"");
    replace(defaults::formatDate(t1), defaults::formatDate(t2));  // the same length
    const auto written = c.newInode ? folder.path() / "replacement.json" : defaults.file();
    std::ofstream(written, std::ios::trunc) << text;
    timespec times[2] = {before.st_atim, before.st_mtim};
    times[1].tv_sec += c.secondsLater;
    times[1].tv_nsec += c.nanosecondsLater;
    ASSERT_EQ(::utimensat(AT_FDCWD, written.c_str(), times, 0), 0);
    if (c.newInode) std::filesystem::rename(written, defaults.file());

    finderSync->refreshBadges();
    finderSync->requestBadgeIdentifierForUrl(urlOf("a.txt"));
    if (c.noticed) {
      EXPECT_THAT(controller.takeBadgesSet(),
                  ElementsAre(BadgeSet{c.newStatus, urlOf("a.txt")}, BadgeSet{c.newStatus, urlOf("a.txt")}));
    } else {
      EXPECT_THAT(controller.takeBadgesSet(), ElementsAre(BadgeSet{"Synced", urlOf("a.txt")}));
    }
  }
}

}  // namespace
}  // namespace tessary::finder
