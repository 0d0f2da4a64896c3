// The two change tests that decide between a local and a server modification, the store's date
// format they compare against, and the hash cache behind the local one.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/crypto/sha256.h"
#include "store/file_hash_table.h"
#include "sync/changes/local_file_modified.h"
#include "sync/changes/server_file_modified.h"
#include "sync/detection/all_disk_items.h"
#include "sync/sync_date.h"
#include "tests/sync/detection_fixture.h"

namespace tessary {
namespace {

using namespace std::chrono_literals;
using store::CDAssetReadOnly;

// Sets the process's time zone for one test and puts the old one back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = ::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(SyncDateTest, FormatsInTheSystemsTimeZoneToTheMillisecond) {
  const auto moment = Clock::WallTime(std::chrono::sys_days(std::chrono::year(2024) / 5 / 1) + 12h + 34min + 56s +
                                      789654321ns);
  {
    ScopedTimeZone utc("UTC0");
    EXPECT_EQ(formatSyncDate(moment), "2024-05-01T12:34:56.789+0000");
  }
  {
    ScopedTimeZone india("IST-5:30");
    EXPECT_EQ(formatSyncDate(moment), "2024-05-01T18:04:56.789+0530");
  }
  {
    ScopedTimeZone west("XST8");
    EXPECT_EQ(formatSyncDate(moment), "2024-05-01T04:34:56.789-0800");
  }
}

TEST(SyncDateTest, ParsesOnlyTheExactFormatAndReadsTheOffset) {
  const auto expected =
      Clock::WallTime(std::chrono::sys_days(std::chrono::year(2024) / 5 / 1) + 12h + 34min + 56s + 789ms);
  struct Case {
    const char* text;
    std::optional<Clock::WallTime> date;
  };
  const Case cases[] = {
      {"2024-05-01T12:34:56.789+0000", expected},
      {"2024-05-01T14:34:56.789+0200", expected},
      {"2024-05-01T07:04:56.789-0530", expected},
      {"2024-05-01T12:34:56.789Z", std::nullopt},
      {"2024-05-01T12:34:56.789+02:00", std::nullopt},
      {"2024-05-01T12:34:56+0000", std::nullopt},
      {"2024-05-01 12:34:56.789+0000", std::nullopt},
      {"2024-02-30T12:34:56.789+0000", std::nullopt},
      {"2024-05-01T24:00:00.000+0000", std::nullopt},
      {"2024-05-01T12:34:56.789+0000 ", std::nullopt},
      {"", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.text);
    EXPECT_EQ(parseSyncDate(testCase.text), testCase.date);
  }
}

TEST(SyncDateTest, AWrittenDateReadsBackCutToTheMillisecond) {
  ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  const auto moment = Clock::WallTime(std::chrono::seconds(1719835200) + 999999999ns);
  EXPECT_EQ(parseSyncDate(formatSyncDate(moment)), Clock::WallTime(std::chrono::seconds(1719835200) + 999ms));
}

class LocalChangeTest : public test::DetectionFixture {
 protected:
  // A synced file: its row holds its path, its hash, and a last sync one second after the file's
  // modification time.
  struct SyncedFile {
    DiskItem disk;
    CDAssetReadOnly row;
  };
  SyncedFile syncedFile(const std::string& name, const std::string& content) {
    const auto path = test::writeFile(syncDirectory / name, content);
    test::setModificationTime(path, modified);
    CDAssetReadOnly row;
    row.managedObjectId = {"CDAsset", 1};
    row.apiAssetId = "a1";
    row.apiCurrentVersion = 1;
    row.apiFilePath = name;
    row.apiOriginalHash = platform::crypto::sha256Hex(content);
    row.lastSyncDate = formatSyncDate(modified + 1s);
    row.systemFileId = test::fileNumberOf(path);
    return {diskFile(name, test::fileNumberOf(path), modified), row};
  }

  std::optional<ModificationType> localChange(const SyncedFile& file) {
    return LocalFileModified::modificationType(file.disk, file.row, hashes);
  }

  const Clock::WallTime modified = test::wallTime(1700000000) + 250ms;
};

TEST_F(LocalChangeTest, AFileOlderThanItsLastSyncIsNotReadAtAll) {
  auto file = syncedFile("a.txt", "old");
  // Content that no longer matches the row, in a file nobody may read: reading it would show.
  test::writeFile(file.disk.url(), "new content");
  test::setModificationTime(file.disk.url(), modified);
  std::filesystem::permissions(file.disk.url(), std::filesystem::perms::none);

  EXPECT_EQ(localChange(file), std::nullopt);
  EXPECT_EQ(hashes.filesRead(), 0u);
}

struct LocalCase {
  const char* name;
  std::function<void(DiskItem&, CDAssetReadOnly&)> adjust;
  std::optional<ModificationType> expected;
  std::uint64_t filesRead;
};

TEST_F(LocalChangeTest, ReportsWhatChangedOnDisk) {
  using Modified = ModificationType;
  const std::vector<LocalCase> cases = {
      {"unchanged", {}, std::nullopt, 0},
      {"synced exactly at the modification time: hashed, unchanged",
       [&](auto&, auto& row) { row.lastSyncDate = formatSyncDate(modified); }, std::nullopt, 1},
      {"synced before the modification, same bytes",
       [&](auto&, auto& row) { row.lastSyncDate = formatSyncDate(modified - 1s); }, std::nullopt, 1},
      {"no last sync date", [](auto&, auto& row) { row.lastSyncDate.reset(); }, std::nullopt, 1},
      {"a last sync date that does not parse", [](auto&, auto& row) { row.lastSyncDate = "2024-05-01"; },
       std::nullopt, 1},
      {"new bytes", [&](auto&, auto& row) {
         row.lastSyncDate = formatSyncDate(modified - 1s);
         row.apiOriginalHash = platform::crypto::sha256Hex("other");
       },
       Modified{.content = true, .filename = false}, 1},
      {"row without a hash", [&](auto&, auto& row) {
         row.lastSyncDate = formatSyncDate(modified - 1s);
         row.apiOriginalHash.reset();
       },
       Modified{.content = true, .filename = false}, 0},
      {"a file that cannot be read", [&](auto& disk, auto& row) {
         row.lastSyncDate = formatSyncDate(modified - 1s);
         disk = diskFile("gone.txt", disk.systemFileId, disk.lastModificationDate);
         row.apiFilePath = "gone.txt";
       },
       Modified{.content = true, .filename = false}, 0},
      {"renamed", [](auto&, auto& row) { row.apiFilePath = "before.txt"; },
       Modified{.content = false, .filename = true}, 0},
      {"row without a path", [](auto&, auto& row) { row.apiFilePath.reset(); },
       Modified{.content = false, .filename = true}, 0},
      {"renamed and new bytes", [&](auto&, auto& row) {
         row.apiFilePath = "before.txt";
         row.lastSyncDate.reset();
         row.apiOriginalHash = "0000";
       },
       Modified{.content = true, .filename = true}, 1},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    FileHashCache fresh{clock};
    auto file = syncedFile("a.txt", "content");
    if (testCase.adjust) testCase.adjust(file.disk, file.row);
    EXPECT_EQ(LocalFileModified::modificationType(file.disk, file.row, fresh), testCase.expected);
    EXPECT_EQ(fresh.filesRead(), testCase.filesRead);
  }
}

TEST_F(LocalChangeTest, TheHashCacheReadsAnUnchangedFileAtMostOnceAcrossPasses) {
  std::vector<SyncedFile> files;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    auto file = syncedFile(name, std::string("content of ") + name);
    file.row.lastSyncDate.reset();  // every pass must compare the bytes
    files.push_back(file);
  }
  const auto pass = [&] {
    for (const auto& file : files) EXPECT_EQ(localChange(file), std::nullopt) << file.disk.rootRelativePath();
  };

  pass();
  EXPECT_EQ(hashes.filesRead(), 3u);
  pass();
  pass();
  EXPECT_EQ(hashes.filesRead(), 3u);

  // A new modification time makes the cache read the file again.
  test::setModificationTime(files[1].disk.url(), modified + 5s);
  pass();
  EXPECT_EQ(hashes.filesRead(), 4u);

  // A rename keeps the file number, size and modification time, but Linux file systems stamp the
  // renamed file with a new status-change time: it is read once more, and then known again.
  std::filesystem::rename(files[2].disk.url(), syncDirectory / "renamed.txt");
  const auto renamed = syncDirectory / "renamed.txt";
  EXPECT_EQ(hashes.fileSha256Hex(renamed, files[2].disk.systemFileId), *files[2].row.apiOriginalHash);
  EXPECT_EQ(hashes.fileSha256Hex(renamed, files[2].disk.systemFileId), *files[2].row.apiOriginalHash);
  EXPECT_EQ(hashes.filesRead(), 5u);

  // Other bytes under the same name (a new size) are read again, and the change shows.
  test::writeFile(files[0].disk.url(), "changed");
  test::setModificationTime(files[0].disk.url(), modified);
  EXPECT_EQ(localChange(files[0]), (ModificationType{.content = true, .filename = false}));
  EXPECT_EQ(hashes.filesRead(), 6u);
}

// An editor or a copy tool may keep the size and put the old modification time back; the write and
// the time change still move the status-change time, which only the system can set.
TEST_F(LocalChangeTest, TheHashCacheReadsAgainAnEditThatKeepsTheSizeAndRestoresTheModificationTime) {
  const auto path = test::writeFile(syncDirectory / "a.txt", "first content");
  test::setModificationTime(path, modified);
  EXPECT_EQ(hashes.fileSha256Hex(path, test::fileNumberOf(path)), platform::crypto::sha256Hex("first content"));
  struct stat before {};
  ASSERT_EQ(::lstat(path.c_str(), &before), 0);

  test::writeFile(path, "other content");
  const struct timespec oldTimes[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), oldTimes, AT_SYMLINK_NOFOLLOW), 0);
  struct stat after {};
  ASSERT_EQ(::lstat(path.c_str(), &after), 0);
  ASSERT_EQ(after.st_ino, before.st_ino) << "rewritten in place";
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  if (after.st_ctim.tv_sec == before.st_ctim.tv_sec && after.st_ctim.tv_nsec == before.st_ctim.tv_nsec) {
    GTEST_SKIP() << "the file system's clock did not move between the two writes; no stamp can tell them apart";
  }

  EXPECT_EQ(hashes.fileSha256Hex(path, test::fileNumberOf(path)), platform::crypto::sha256Hex("other content"));
  EXPECT_EQ(hashes.filesRead(), 2u);
}

// A file edited again within the same tick of a coarse file-system clock keeps every stamp, size
// included; so a hash taken within 2 s of the file's modification or status-change time is not
// remembered, and the file is read again the next time.
TEST_F(LocalChangeTest, TheHashCacheKeepsOnlyHashesTakenTwoSecondsOrMoreFromTheFilesStamps) {
  const auto path = test::writeFile(syncDirectory / "a.txt", "content");
  test::setModificationTime(path, modified);
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  const auto statusChanged = Clock::WallTime(std::chrono::duration_cast<Clock::WallTime::duration>(
      std::chrono::seconds(info.st_ctim.tv_sec) + std::chrono::nanoseconds(info.st_ctim.tv_nsec)));
  ASSERT_GT(statusChanged, modified + 1h) << "the two stamps must lie apart for the cases below";

  struct Case {
    const char* name;
    Clock::WallTime hashedAt;
    std::uint64_t filesRead;  // when the file is hashed twice
  };
  const Case cases[] = {
      {"long after both stamps", statusChanged + 1h, 1},
      {"1.9 s after the modification time", modified + 1900ms, 2},
      {"2 s after the modification time", modified + 2s, 1},
      {"1 s before the modification time", modified - 1s, 2},
      {"2 s before the modification time", modified - 2s, 1},
      {"1 s after the status-change time", statusChanged + 1s, 2},
      {"2 s after the status-change time", statusChanged + 2s, 1},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    ManualClock at(testCase.hashedAt);
    FileHashCache fresh(at);
    EXPECT_EQ(fresh.fileSha256Hex(path, test::fileNumberOf(path)), platform::crypto::sha256Hex("content"));
    EXPECT_EQ(fresh.fileSha256Hex(path, test::fileNumberOf(path)), platform::crypto::sha256Hex("content"));
    EXPECT_EQ(fresh.filesRead(), testCase.filesRead);
  }
}

// The file at the top of the sync folder as the listing sees it now.
DiskItem listedScrap(const std::filesystem::path& syncDirectory, const std::string& name) {
  for (auto& scrap : AllDiskItems::enumerate(syncDirectory).scraps) {
    if (scrap.rootRelativePath() == name) return std::move(scrap);
  }
  ADD_FAILURE() << name << " is not listed";
  return DiskItem(syncDirectory, name, false, "0", {});
}

// The listing has just looked at every file: a file whose stamps as listed are those of its
// remembered hash is answered without another look (here it is even gone since), and only then.
TEST_F(LocalChangeTest, AListedFileWhoseStampsAreRememberedIsNotLookedAtAgain) {
  const auto file = syncedFile("a.txt", "content");
  const auto hashed = listedScrap(syncDirectory, "a.txt");
  ASSERT_TRUE(hashed.listedStatus());
  EXPECT_EQ(hashes.fileSha256Hex(hashed), platform::crypto::sha256Hex("content"));
  ASSERT_EQ(hashes.filesRead(), 1u);
  std::filesystem::remove(file.disk.url());

  EXPECT_EQ(hashes.fileSha256Hex(hashed), platform::crypto::sha256Hex("content"));
  EXPECT_EQ(hashes.filesRead(), 1u);

  // The same file number on another device is another file, and an item the listing did not make
  // has no stamps to go by: both are looked at, and the file is gone.
  DiskItem elsewhere = hashed;
  const dev_t device = hashed.listedStatus()->device;
  elsewhere.setListedStatus(major(device) + 1, minor(device), hashed.listedStatus()->statusChangeTimeNs);
  EXPECT_THROW(hashes.fileSha256Hex(elsewhere), std::filesystem::filesystem_error);
  EXPECT_THROW(hashes.fileSha256Hex(file.disk), std::filesystem::filesystem_error);
}

TEST_F(LocalChangeTest, AListedEditThatKeepsTheSizeAndRestoresTheModificationTimeIsReadAgain) {
  const auto path = syncedFile("a.txt", "first content").disk.url();
  const auto before = listedScrap(syncDirectory, "a.txt");
  EXPECT_EQ(hashes.fileSha256Hex(before), platform::crypto::sha256Hex("first content"));

  test::writeFile(path, "other content");
  test::setModificationTime(path, modified);
  const auto after = listedScrap(syncDirectory, "a.txt");
  ASSERT_EQ(after.size, before.size);
  ASSERT_EQ(after.lastModificationDate, before.lastModificationDate);
  if (after.listedStatus()->statusChangeTimeNs == before.listedStatus()->statusChangeTimeNs) {
    GTEST_SKIP() << "the file system's clock did not move between the two writes; no stamp can tell them apart";
  }
  EXPECT_EQ(hashes.fileSha256Hex(after), platform::crypto::sha256Hex("other content"));
  EXPECT_EQ(hashes.filesRead(), 2u);
}

// A hash taken too close to the file's stamps to be remembered serves the one listed call of its
// detection that asks with the same stamps; the next call reads the file again.
TEST_F(LocalChangeTest, AHashTakenAheadOfAnUnsettledFileServesOneListedCall) {
  for (const char* name : {"a.txt", "b.txt"}) {
    test::setModificationTime(test::writeFile(syncDirectory / name, "content"), clock.now());
  }
  const auto a = listedScrap(syncDirectory, "a.txt");
  const auto b = listedScrap(syncDirectory, "b.txt");

  hashes.hashAhead({&a, &b}, 2);
  EXPECT_EQ(hashes.filesRead(), 2u);
  EXPECT_EQ(hashes.fileSha256Hex(a), platform::crypto::sha256Hex("content"));
  EXPECT_EQ(hashes.filesRead(), 2u);
  EXPECT_EQ(hashes.fileSha256Hex(a), platform::crypto::sha256Hex("content"));
  EXPECT_EQ(hashes.filesRead(), 3u);
}

// Hashing ahead over a listing: only the files edited since their hash was taken are read, each
// call then gets its file's own hash, and a file that cannot be read leaves its call to meet the
// failure.
TEST_F(LocalChangeTest, HashingAheadManyFilesReadsOnlyTheEditedOnes) {
  std::vector<SyncedFile> files;
  for (int i = 0; i < 70; ++i) {
    files.push_back(syncedFile("f" + std::to_string(i) + ".txt", "content " + std::to_string(i)));
  }
  const auto listAll = [&] {
    auto scraps = AllDiskItems::enumerate(syncDirectory).scraps;
    std::sort(scraps.begin(), scraps.end(),
              [](const DiskItem& a, const DiskItem& b) { return a.rootRelativePath() < b.rootRelativePath(); });
    return scraps;
  };
  const auto pointers = [](const std::vector<DiskItem>& items) {
    std::vector<const DiskItem*> all;
    for (const auto& item : items) all.push_back(&item);
    return all;
  };
  const auto first = listAll();
  hashes.hashAhead(pointers(first), 3);
  hashes.completeDetection();
  ASSERT_EQ(hashes.filesRead(), 70u);

  const std::set<int> edited{0, 31, 32, 69};
  for (const int i : edited) {
    test::writeFile(files[i].disk.url(), "edited content " + std::to_string(i));
    test::setModificationTime(files[i].disk.url(), modified);
  }
  test::writeFile(files[50].disk.url(), "edited, then removed");
  const auto second = listAll();
  std::filesystem::remove(files[50].disk.url());
  // The files whose remembered hash stands are told with it, each once, from several threads.
  std::vector<std::vector<std::string>> told(second.size());
  hashes.hashAhead(pointers(second), 3,
                   [&](std::size_t index, std::string_view hex) { told.at(index).emplace_back(hex); });
  EXPECT_EQ(hashes.filesRead(), 70u + edited.size());
  for (std::size_t index = 0; index < second.size(); ++index) {
    const int i = std::stoi(second[index].rootRelativePath().substr(1));
    if (edited.contains(i) || i == 50) {
      EXPECT_THAT(told[index], testing::IsEmpty()) << i;
    } else {
      EXPECT_THAT(told[index], testing::ElementsAre(platform::crypto::sha256Hex("content " + std::to_string(i)))) << i;
    }
  }

  for (const DiskItem& disk : second) {
    SCOPED_TRACE(disk.rootRelativePath());
    const int i = std::stoi(disk.rootRelativePath().substr(1));
    if (i == 50) {
      EXPECT_THROW(hashes.fileSha256Hex(disk), std::filesystem::filesystem_error);
      continue;
    }
    const std::string content = (edited.contains(i) ? "edited content " : "content ") + std::to_string(i);
    EXPECT_EQ(hashes.fileSha256Hex(disk), platform::crypto::sha256Hex(content));
  }
  EXPECT_EQ(hashes.filesRead(), 70u + edited.size()) << "a call read a file again";
}

// Two listed items can be one file (hard links): its hash counts once among the hashes a detection
// asked for, so that the detection still drops the hash of a file that is gone.
TEST_F(LocalChangeTest, HashingAheadCountsAFileListedTwiceOnce) {
  FileHashCache saved{clock, *container};
  const auto gone = test::writeFile(syncDirectory / "gone.txt", "gone");
  const auto linked = test::writeFile(syncDirectory / "a.txt", "linked");
  std::filesystem::create_hard_link(linked, syncDirectory / "b.txt");
  const auto hashAheadOverListing = [&](std::size_t expectedItems) {
    const auto scraps = AllDiskItems::enumerate(syncDirectory).scraps;
    ASSERT_EQ(scraps.size(), expectedItems);
    std::vector<const DiskItem*> listed;
    for (const auto& scrap : scraps) listed.push_back(&scrap);
    saved.hashAhead(listed, 3);
    saved.completeDetection();
  };
  const auto savedHashes = [&] { return store::FileHashTable(*container).loadAll().size(); };

  hashAheadOverListing(3);
  ASSERT_EQ(savedHashes(), 2u);
  std::filesystem::remove(gone);
  hashAheadOverListing(2);
  EXPECT_EQ(savedHashes(), 1u);
}

// The listing writes a file number as the decimal text of a 64-bit number, negative ones included;
// any other text (a damaged row's) names no file the cache can know, so its hash is taken each time.
TEST_F(LocalChangeTest, TheHashCacheRemembersHashesOnlyUnderFileNumbersAsTheListingWritesThem) {
  const auto path = test::writeFile(syncDirectory / "a.txt", "content");
  test::setModificationTime(path, modified);
  const struct {
    const char* fileNumber;
    bool remembered;
  } cases[] = {
      {"12345", true},
      {"0", true},
      {"-9223372036854775808", true},
      {"9223372036854775807", true},
      {"9223372036854775808", false},
      {"007", false},
      {"-0", false},
      {"+5", false},
      {"12a", false},
      {"", false},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.fileNumber);
    FileHashCache fresh{clock};
    for (int call = 0; call < 2; ++call) {
      EXPECT_EQ(fresh.fileSha256Hex(path, testCase.fileNumber), platform::crypto::sha256Hex("content"));
    }
    EXPECT_EQ(fresh.filesRead(), testCase.remembered ? 1u : 2u);
  }
}

TEST_F(LocalChangeTest, TheHashCacheRefusesWhatIsNotARegularFile) {
  std::filesystem::create_directories(syncDirectory / "folder");
  EXPECT_THROW(hashes.fileSha256Hex(syncDirectory / "folder", "1"), std::filesystem::filesystem_error);
  std::filesystem::create_symlink(test::writeFile(syncDirectory / "target.txt", "t"), syncDirectory / "link.txt");
  EXPECT_THROW(hashes.fileSha256Hex(syncDirectory / "link.txt", "1"), std::filesystem::filesystem_error);
  EXPECT_EQ(hashes.filesRead(), 0u);
}

struct ServerCase {
  const char* name;
  std::function<void(CDAssetReadOnly&, Api::Assets::Models::Asset&)> adjust;
  std::optional<ModificationType> expected;
};

TEST(ServerChangeTest, ReportsWhatChangedOnTheServer) {
  using Modified = ModificationType;
  const std::vector<ServerCase> cases = {
      {"unchanged", {}, std::nullopt},
      {"new version", [](auto&, auto& asset) { asset.currentVersion = 4; },
       Modified{.content = true, .filename = false}},
      {"same version, other hash", [](auto&, auto& asset) { asset.originalHash = "h2"; },
       Modified{.content = true, .filename = false}},
      {"same version, row without a hash", [](auto& row, auto&) { row.apiOriginalHash.reset(); },
       Modified{.content = true, .filename = false}},
      {"moved", [](auto&, auto& asset) { asset.filepath = "b.txt"; }, Modified{.content = false, .filename = true}},
      {"a path compared as sent, before any character is replaced",
       [](auto& row, auto& asset) {
         row.apiFilePath = "x y.txt";
         asset.filepath = "x:y.txt";
       },
       Modified{.content = false, .filename = true}},
      {"row without a path", [](auto& row, auto&) { row.apiFilePath.reset(); },
       Modified{.content = false, .filename = true}},
      {"moved and new version",
       [](auto&, auto& asset) {
         asset.filepath = "b.txt";
         asset.currentVersion = 4;
       },
       Modified{.content = true, .filename = true}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    CDAssetReadOnly row;
    row.apiAssetId = "a1";
    row.apiCurrentVersion = 3;
    row.apiFilePath = "a.txt";
    row.apiOriginalHash = "h";
    auto asset = test::serverAsset("a1", "a.txt", 3, "h");
    if (testCase.adjust) testCase.adjust(row, asset);
    EXPECT_EQ(ServerFileModified::modificationType(row, asset), testCase.expected);
  }
}

}  // namespace
}  // namespace tessary
