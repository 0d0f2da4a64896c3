#pragma once

#include <SQLiteCpp/Database.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "store/persistent_container.h"

namespace tessary::store::test {

// A place for a store that can be made to run out of space and given space again. Where the test may
// mount file systems it is a small tmpfs that a filler file fills up, so writes fail the way they do
// on a full disk (ENOSPC); elsewhere every connection the store opens gets a page limit at its
// current size (SQLite's own "database or disk is full").
class LimitedStoreSpace {
 public:
  explicit LimitedStoreSpace(const std::filesystem::path& folder) : folder_(folder) {
    std::filesystem::create_directories(folder_);
    mounted_ = mount("tessary-test", folder_.c_str(), "tmpfs", 0, "size=4m") == 0;
  }
  ~LimitedStoreSpace() {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  }

  const std::filesystem::path& folder() const { return folder_; }
  bool isTmpfs() const { return mounted_; }

  PersistentContainer::Options options() {
    PersistentContainer::Options options;
    options.configureConnection = [this](SQLite::Database& connection) {
      std::lock_guard lock(mutex_);
      connections_.push_back(&connection);
      if (exhausted_) limitToCurrentSize(connection);
    };
    return options;
  }

  void exhaust() {
    exhausted_ = true;
    if (mounted_) {
      fillFolder();
      return;
    }
    std::lock_guard lock(mutex_);
    for (auto* connection : connections_) limitToCurrentSize(*connection);
  }

  void release() {
    exhausted_ = false;
    if (mounted_) {
      std::filesystem::remove(folder_ / "filler");
      return;
    }
    std::lock_guard lock(mutex_);
    for (auto* connection : connections_) connection->exec("PRAGMA max_page_count = 1073741823");
  }

 private:
  static void limitToCurrentSize(SQLite::Database& connection) {
    const auto pages = connection.execAndGet("PRAGMA page_count").getInt64();
    connection.exec("PRAGMA max_page_count = " + std::to_string(pages));
  }

  void fillFolder() {
    const int fd = ::open((folder_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) return;
    const std::vector<char> block(4096, 'x');
    for (std::size_t size : {block.size(), std::size_t{1}}) {
      while (::write(fd, block.data(), size) > 0) {
      }
    }
    ::close(fd);
  }

  std::filesystem::path folder_;
  bool mounted_ = false;
  bool exhausted_ = false;
  std::mutex mutex_;

  // before this object.
  std::vector<SQLite::Database*> connections_;
};

}  // namespace tessary::store::test
