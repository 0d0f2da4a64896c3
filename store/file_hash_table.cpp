/*
 * Reads and writes the table of remembered file hashes, each call on the connection of a new
 * background context. withConnection wraps every operation so that a failure first reaches the
 * context's noteFailure, which records a damaged file in the shared open state, and is then
 * rethrown. forEachRecord streams views straight from the query, and loadAll copies them into
 * owned records. write applies removals and then replacements inside one immediate transaction.
 */
#include "store/file_hash_table.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace tessary::store {

namespace {

// Runs `work` on a new context's connection; a failure that says the file is damaged is reported to
// the container before it is passed on.
template <typename Work>
auto withConnection(PersistentContainer& container, Work work) {
  // The context lives only for this call; when it is destroyed, its connection may be kept for the
  // next context.
  const auto context = container.newBackgroundContext();
  try {
    return work(context->database());
  } catch (const std::exception& error) {
    context->noteFailure(error);
    throw;
  }
}

}  // namespace

std::vector<FileHashRecord> FileHashTable::loadAll() {
  std::vector<FileHashRecord> records;
  forEachRecord([&](const FileHashRecordView& record) {
    // The views point into the statement's current row, so each field is copied into owned strings
    // before the next step.
    records.push_back({{record.device, std::string(record.fileNumber)},
                       record.size,
                       record.modificationTimeNs,
                       record.statusChangeTimeNs,
                       std::string(record.sha256Hex)});
  });
  return records;
}

void FileHashTable::forEachRecord(const std::function<void(const FileHashRecordView&)>& visit,
                                  const std::function<void(std::size_t records)>& expect) {
  withConnection(container_, [&](SQLite::Database& database) {
    // A hint only: a write between the two queries costs no more than a table that grows.
    if (expect) {
      SQLite::Statement count(database, "SELECT COUNT(*) FROM FileHash");
      // COUNT(*) yields exactly one row, even on an empty table.
      if (count.executeStep()) expect(static_cast<std::size_t>(count.getColumn(0).getInt64()));
    }
    SQLite::Statement query(database,
                            "SELECT device, fileNumber, size, modificationTimeNs, statusChangeTimeNs, sha256Hex "
                            "FROM FileHash ORDER BY device, fileNumber");
    const auto text = [&](int column) {
      const SQLite::Column value = query.getColumn(column);
      // The text first, then its length in that form. Its bytes stay valid until the next step.
      const char* bytes = value.getText();
      const auto size = static_cast<std::size_t>(value.getBytes());
      return std::string_view(bytes, size);
    };
    // The ORDER BY matches the primary key, so visit receives records in FileHashKey order.
    while (query.executeStep()) {
      visit({query.getColumn(0).getInt64(), text(1), query.getColumn(2).getInt64(), query.getColumn(3).getInt64(),
             query.getColumn(4).getInt64(), text(5)});
    }
  });
}

void FileHashTable::write(const std::vector<FileHashRecord>& records, const std::vector<FileHashKey>& removed) {
  // With nothing to do, no connection is opened and no write lock is taken.
  if (records.empty() && removed.empty()) return;
  withConnection(container_, [&](SQLite::Database& database) {
    // If the commit is never reached, the Transaction's destructor rolls everything back.
    SQLite::Transaction transaction(database, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement remove(database, "DELETE FROM FileHash WHERE device = ? AND fileNumber = ?");
    for (const auto& key : removed) {
      remove.bind(1, key.device);
      remove.bind(2, key.fileNumber);
      remove.exec();
      // The reset lets the same prepared statement be bound and run again for the next key.
      remove.reset();
    }
    // Removals run first. A key that appears in both lists therefore ends up holding the new
    // record.
    SQLite::Statement insert(database,
                             "INSERT OR REPLACE INTO FileHash "
                             "(device, fileNumber, size, modificationTimeNs, statusChangeTimeNs, sha256Hex) "
                             "VALUES (?, ?, ?, ?, ?, ?)");
    for (const auto& record : records) {
      insert.bind(1, record.key.device);
      insert.bind(2, record.key.fileNumber);
      insert.bind(3, record.size);
      insert.bind(4, record.modificationTimeNs);
      insert.bind(5, record.statusChangeTimeNs);
      insert.bind(6, record.sha256Hex);
      insert.exec();
      insert.reset();
    }
    transaction.commit();
  });
}

}  // namespace tessary::store
