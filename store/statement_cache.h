#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <memory>
#include <string>
#include <unordered_map>

namespace tessary::store {

// The prepared statements of one connection, kept for the next use of the same text: the short
// statements a store object runs for each row cost more to prepare than to run. Not synchronised:
// the connection's owner serialises the calls.
class StatementCache {
 public:
  explicit StatementCache(SQLite::Database& database) : database_(database) {}

  // One use of a statement: reset, with its bindings cleared, when the use ends, so that a read
  // never holds the file's snapshot past it.
  class Use {
   public:
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    SQLite::Statement& operator*() const { return *statement_; }
    SQLite::Statement* operator->() const { return statement_; }

   private:
    friend class StatementCache;
    Use(SQLite::Statement& cached, bool& inUse) : statement_(&cached), inUse_(&inUse) {}
    explicit Use(std::unique_ptr<SQLite::Statement> own) : own_(std::move(own)), statement_(own_.get()) {}

    std::unique_ptr<SQLite::Statement> own_;
    SQLite::Statement* statement_;
    bool* inUse_ = nullptr;
  };

  // The statement for `sql`, prepared on first use. A text whose statement is in use already (a
  // query run inside the loop over another of the same text) gets a statement of its own.
  Use statement(const std::string& sql);

  SQLite::Database& database() const { return database_; }

 private:
  struct Entry {
    SQLite::Statement statement;
    bool inUse = false;
  };

  SQLite::Database& database_;
  // Node-based, so that an entry stays where it is while others are added.
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace tessary::store
