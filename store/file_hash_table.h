#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/persistent_container.h"

namespace tessary::store {

// Which file a remembered hash belongs to: its device and its file number as the folder listing
// gives it.
struct FileHashKey {
  std::int64_t device = 0;
  std::string fileNumber;

  // By device, then by file number as text: the order of the table's primary key.
  friend auto operator<=>(const FileHashKey&, const FileHashKey&) = default;
};

// One remembered content hash: the file, the stamps it had when it was read, and the SHA-256 of its
// bytes as 64 lowercase hexadecimal characters. Times are nanoseconds since 1970.
struct FileHashRecord {
  FileHashKey key;
  std::int64_t size = 0;
  std::int64_t modificationTimeNs = 0;
  std::int64_t statusChangeTimeNs = 0;
  std::string sha256Hex;

  friend bool operator==(const FileHashRecord&, const FileHashRecord&) = default;
};

// A saved record as the query reads it: views valid during the call that is given it.
struct FileHashRecordView {
  std::int64_t device = 0;
  std::string_view fileNumber;
  std::int64_t size = 0;
  std::int64_t modificationTimeNs = 0;
  std::int64_t statusChangeTimeNs = 0;
  std::string_view sha256Hex;
};

// The content hashes of local files kept in the store file (table "FileHash"), so that a restart
// does not read every file again. The table is shared by every user: it describes files on this
// machine, not anyone's rows. Each call opens its own connection. Unlike the store objects, its
// operations throw (the store's or SQLite's errors): its one caller decides how often to log them.
class FileHashTable {
 public:
  // `container` must outlive the table.
  explicit FileHashTable(PersistentContainer& container) : container_(container) {}

  // Every record, in one query, in key order.
  std::vector<FileHashRecord> loadAll();
  // The same records handed one by one to `visit` as they are read, so that a caller that keeps
  // them in a form of its own holds no copy of them all meanwhile. `expect`, when given, is told
  // first how many there are, so that the caller can make room for them once.
  void forEachRecord(const std::function<void(const FileHashRecordView&)>& visit,
                     const std::function<void(std::size_t records)>& expect = {});

  // Writes `records` (each replacing the record of its file) and removes the records of `removed`,
  // in one transaction: all of it or, when it throws, none of it.
  void write(const std::vector<FileHashRecord>& records, const std::vector<FileHashKey>& removed);

 private:
  PersistentContainer& container_;
};

}  // namespace tessary::store
