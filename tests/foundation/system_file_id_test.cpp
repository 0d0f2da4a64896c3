#include "foundation/system_file_id.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "tests/support/log_capture.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/scratch_file_system.h"

namespace tessary {
namespace {

class SystemFileIdTest : public testing::Test {
 protected:
  test::TemporaryFolder temporary_;
  const std::filesystem::path folder_ = temporary_.path();
};

TEST_F(SystemFileIdTest, StaysTheSameAcrossARenameAndDiffersBetweenFiles) {
  const auto original = folder_ / "Photo.jpg";
  const auto other = folder_ / "Other.jpg";
  std::ofstream(original) << "a";
  std::ofstream(other) << "b";

  const auto before = systemFileId(original);
  std::filesystem::rename(original, folder_ / "Renamed.jpg");
  EXPECT_EQ(systemFileId(folder_ / "Renamed.jpg"), before);
  EXPECT_NE(systemFileId(other), before);
  // Folders have numbers too.
  EXPECT_NE(systemFileId(folder_), before);
}

TEST_F(SystemFileIdTest, ReadsASymbolicLinkItselfNotItsTarget) {
  const auto target = folder_ / "target";
  std::ofstream(target) << "x";
  std::filesystem::create_symlink(target, folder_ / "link");
  EXPECT_NE(systemFileId(folder_ / "link"), systemFileId(target));
  // A dangling link is still an item of its own.
  std::filesystem::create_symlink(folder_ / "nowhere", folder_ / "dangling");
  EXPECT_NO_THROW(systemFileId(folder_ / "dangling"));
}

TEST_F(SystemFileIdTest, ThrowsPathErrorForAMissingItem) {
  try {
    systemFileId(folder_ / "missing.jpg");
    FAIL() << "no error";
  } catch (const PathError& error) {
    EXPECT_EQ(error, PathError::couldNotReadSystemFileId());
    EXPECT_EQ(error.errorCase(), PathError::Case::couldNotReadSystemFileId);
  }
}

std::uint64_t inodeOf(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_ino;
}

// ext4 hands the inode of a deleted item to the next new one at once; the new item must not get the
// deleted one's number, or it would be taken for that item moved and changed.
TEST(SystemFileIdReuseTest, AnItemThatTakesOverADeletedItemsInodeGetsAnotherNumber) {
  std::string whyNot;
  const auto disk = test::ScratchFileSystem::ext4(whyNot);
  if (!disk) GTEST_SKIP() << "needs a fresh ext4 file system: " << whyNot;
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
  };
  const Case cases[] = {
      {"file", [](const std::filesystem::path& path) { std::ofstream(path) << "bytes"; }},
      {"folder", [](const std::filesystem::path& path) { std::filesystem::create_directory(path); }},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    const auto deleted = disk->path() / "deleted";
    const auto created = disk->path() / "created";
    item.make(deleted);
    const auto oldInode = inodeOf(deleted);
    const auto oldNumber = systemFileId(deleted);
    std::filesystem::remove(deleted);
    item.make(created);
    ASSERT_EQ(inodeOf(created), oldInode) << "the file system did not reuse the inode";

    EXPECT_NE(systemFileId(created), oldNumber);
    std::filesystem::remove(created);
  }
}

TEST(SystemFileIdCombinationTest, ASmallInodeAndItsGenerationAreKeptWhole) {
  // ext4: 32-bit inode numbers and 32-bit generations; the pair can be read back from the number.
  const std::pair<std::uint64_t, std::uint32_t> pairs[] = {
      {12, 0}, {12, 1}, {13, 0}, {0xffffffffULL, 0xffffffffU}, {1, 0x80000000U}, {0x80000000ULL, 7}};
  std::set<std::int64_t> numbers;
  for (const auto& [inode, generation] : pairs) {
    const auto number = static_cast<std::uint64_t>(combineSystemFileId(inode, generation, std::nullopt));
    EXPECT_EQ(number >> 32, inode);
    EXPECT_EQ(number & 0xffffffffULL, generation);
    numbers.insert(static_cast<std::int64_t>(number));
  }
  EXPECT_EQ(numbers.size(), std::size(pairs));
}

TEST(SystemFileIdCombinationTest, AReusedInodeNeverGetsAnEarlierNumber) {
  // An inode handed out again comes with another generation, or without generations another birth
  // time; whatever its width, the number differs from every earlier one of that inode.
  for (const std::uint64_t inode : {std::uint64_t{12}, std::uint64_t{1} << 40, ~std::uint64_t{0} - 5}) {
    SCOPED_TRACE(inode);
    std::set<std::int64_t> byGeneration;
    std::set<std::int64_t> byBirth;
    for (std::uint32_t step = 0; step < 20000; ++step) {
      byGeneration.insert(combineSystemFileId(inode, step * 2654435761U, std::nullopt));
      // Births one nanosecond apart, as quick as a delete and a create can follow each other.
      byBirth.insert(combineSystemFileId(inode, std::nullopt, 1'700'000'000'000'000'000LL + step));
    }
    EXPECT_EQ(byGeneration.size(), 20000u);
    EXPECT_EQ(byBirth.size(), 20000u);
  }
  // With neither, the number is the bare inode.
  EXPECT_EQ(combineSystemFileId(4026531890ULL, std::nullopt, std::nullopt), 4026531890LL);
}

std::optional<std::uint32_t> generationOf(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  int generation = 0;
  const int result = ::ioctl(fd, FS_IOC_GETVERSION, &generation);
  ::close(fd);
  if (result != 0) return std::nullopt;
  return static_cast<std::uint32_t>(generation);
}

std::int64_t birthNanosecondsOf(const std::filesystem::path& path) {
  struct statx status {};
  EXPECT_EQ(::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &status), 0);
  EXPECT_TRUE(status.stx_mask & STATX_BTIME);
  return status.stx_btime.tv_sec * 1'000'000'000LL + status.stx_btime.tv_nsec;
}

TEST(SystemFileIdSourcesTest, TheGenerationComesFirstThenTheBirthTime) {
  struct Case {
    const char* name;
    std::unique_ptr<test::ScratchFileSystem> (*make)(std::string&);
    bool hasGeneration;
  };
  const Case cases[] = {
      {"ext4", &test::ScratchFileSystem::ext4, true},
      {"tmpfs", &test::ScratchFileSystem::tmpfs, false},
  };
  std::string unavailable;
  for (const auto& system : cases) {
    SCOPED_TRACE(system.name);
    std::string whyNot;
    const auto disk = system.make(whyNot);
    if (!disk) {
      unavailable += std::string(system.name) + ": " + whyNot + "; ";
      continue;
    }
    const auto file = disk->path() / "a.txt";
    std::ofstream(file) << "a";
    const auto folder = disk->path() / "Album";
    std::filesystem::create_directory(folder);
    for (const auto& item : {file, folder}) {
      SCOPED_TRACE(item.filename().string());
      const auto generation = generationOf(item);
      ASSERT_EQ(generation.has_value(), system.hasGeneration);
      const auto expected = generation ? combineSystemFileId(inodeOf(item), generation, std::nullopt)
                                       : combineSystemFileId(inodeOf(item), std::nullopt, birthNanosecondsOf(item));
      EXPECT_EQ(systemFileId(item), expected);
    }
  }
  if (!unavailable.empty()) GTEST_SKIP() << "not tested on " << unavailable;
}

// procfs has neither generations nor birth times: the number is the inode, and the process says so
// once. In a process of its own, since the warning is written once per process.
TEST(SystemFileIdSourcesDeathTest, WithNeitherTheInodeIsUsedAndOneWarningIsWritten) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        test::ScopedLogCapture capture;
        const bool bare = systemFileId("/proc/version") == static_cast<std::int64_t>(inodeOf("/proc/version")) &&
                          systemFileId("/proc/cpuinfo") == static_cast<std::int64_t>(inodeOf("/proc/cpuinfo"));
        const auto entries = capture.log().entries();
        for (const auto& entry : entries) std::cerr << entry.category << ": " << entry.text << "\n";
        const bool warnedOnce =
            entries.size() == 1 && entries[0].category == "sync" &&
            entries[0].type == Log::EntryType::error &&
            entries[0].text ==
                "[!!] File numbers fall back to bare inode numbers: the file system has neither inode generations "
                "nor birth times, so a new file may be taken for a deleted one";
        std::cerr << (bare ? "bare inodes" : "not bare inodes") << "\n";
        std::exit(bare && warnedOnce ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tessary
