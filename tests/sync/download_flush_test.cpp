// Every downloaded file is flushed to disk whole before it takes its name, so that a power loss never
// leaves a file there that lacks its bytes, and so before its row says "Synced". Seen through the
// real pass, over a real folder, store and devservice, with a flusher that watches each flush.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "api/download.h"
#include "foundation/direct_file_flusher.h"
#include "foundation/file_flusher.h"
#include "tests/sync/real_pass_fixture.h"

namespace tessary::test {
namespace {

namespace fs = std::filesystem;

// Notes the name and size of each file as it is flushed, then flushes it as the app does.
class WatchingFlusher final : public FileFlusher {
 public:
  struct Flush {
    fs::path file;
    std::uint64_t size = 0;
  };

  int flush(int fd) noexcept override {
    char target[PATH_MAX];
    const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
    struct stat status {};
    ::fstat(fd, &status);
    {
      std::lock_guard lock(mutex_);
      flushes_.push_back({length > 0 ? fs::path(std::string(target, static_cast<std::size_t>(length))) : fs::path(),
                          static_cast<std::uint64_t>(status.st_size)});
    }
    return flusher_.flush(fd);
  }

  std::vector<Flush> flushes() const {
    std::lock_guard lock(mutex_);
    return flushes_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Flush> flushes_;
  DirectFileFlusher flusher_;
};

class DownloadFlushTest : public RealPassFixture {
 protected:
  DownloadFlushTest() { fileFlushes = flusher; }

  std::shared_ptr<WatchingFlusher> flusher = std::make_shared<WatchingFlusher>();
};

// Five downloads, new files and new versions of project assets and scraps, run side by side as one
// run of transfers. Each file has a size of its own, which tells its flush apart.
TEST_F(DownloadFlushTest, EveryDownloadedFileIsFlushedWholeUnderItsTemporaryNameBeforeItTakesItsPlace) {
  const auto album = syncedProject("p1", "Album");
  const auto changedAsset = syncedFile(&album, "changed.bin", "old bytes");
  const auto changedScrap = syncedFile(nullptr, "changed scrap.bin", "old scrap bytes");
  // Destination below the sync folder -> its new bytes.
  const std::map<std::string, std::string> downloads = {
      {"Album/changed.bin", std::string(3000, 'c')},
      {"Album/new one.bin", std::string(5000, 'n')},
      {"Album/new two.bin", std::string(7000, 'm')},
      {"changed scrap.bin", std::string(11000, 's')},
      {"new scrap.bin", std::string(13000, 't')},
  };
  service.changeAsset(*changedAsset.apiAssetId, std::nullopt, downloads.at("Album/changed.bin"));
  service.changeAsset(*changedScrap.apiAssetId, std::nullopt, downloads.at("changed scrap.bin"));
  seedServerAsset("p1", "new one.bin", downloads.at("Album/new one.bin"));
  seedServerAsset("p1", "new two.bin", downloads.at("Album/new two.bin"));
  seedServerAsset("", "new scrap.bin", downloads.at("new scrap.bin"));

  runPass();

  std::map<std::uint64_t, fs::path> flushedBySize;
  for (const auto& flush : flusher->flushes()) {
    EXPECT_TRUE(Api::Download::isTemporaryName(flush.file.filename().string()))
        << flush.file << " was flushed under another name than its temporary one";
    flushedBySize[flush.size] = flush.file;
  }
  EXPECT_EQ(flusher->flushes().size(), 5u);
  for (const auto& [destination, bytes] : downloads) {
    SCOPED_TRACE(destination);
    EXPECT_TRUE(readFile(syncDirectory / destination) == bytes);
    EXPECT_EQ(statusOf(syncDirectory / destination), "Synced");
    const auto flushed = flushedBySize.find(bytes.size());
    ASSERT_NE(flushed, flushedBySize.end()) << "never flushed with all its bytes";
    EXPECT_EQ(flushed->second.parent_path(), fs::canonical((syncDirectory / destination).parent_path()))
        << "flushed beside its destination";
  }
}

}  // namespace
}  // namespace tessary::test
