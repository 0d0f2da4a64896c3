#include "store/statement_cache.h"

namespace tessary::store {
namespace {

// Texts differ by the columns an update changes, so the kept statements are bounded: past this many,
// the unused ones are dropped and prepared again when needed.
constexpr std::size_t kMaxKeptStatements = 64;

}  // namespace

StatementCache::Use::~Use() {
  statement_->tryReset();
  try {
    statement_->clearBindings();
  } catch (...) {
    // Clearing never fails for a valid statement; a later bind replaces every value anyway.
  }
  if (inUse_) *inUse_ = false;
}

StatementCache::Use StatementCache::statement(const std::string& sql) {
  auto found = entries_.find(sql);
  if (found == entries_.end()) {
    if (entries_.size() >= kMaxKeptStatements) {
      std::erase_if(entries_, [](const auto& entry) { return !entry.second.inUse; });
    }
    found = entries_.try_emplace(sql, Entry{SQLite::Statement(database_, sql)}).first;
  } else if (found->second.inUse) {
    return Use(std::make_unique<SQLite::Statement>(database_, sql));
  }
  found->second.inUse = true;
  return Use(found->second.statement, found->second.inUse);
}

}  // namespace tessary::store
