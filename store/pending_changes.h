#pragma once

#include <SQLiteCpp/Database.h>

#include "store/statement_cache.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "store/cd_asset.h"
#include "store/cd_project.h"
#include "store/cd_user_info.h"
#include "store/managed_object_id.h"

namespace tessary::store {

using AnyRow = std::variant<CDAsset, CDProject, CDUserInfo>;

// The changes a store object has made and not yet saved: new rows (under temporary ids), new values
// of saved rows, and deleted saved rows. They are kept in memory, not in an open transaction, so a
// save that fails (a full disk, a store locked past the busy timeout) loses nothing: the same
// changes are written again by the next save.
class PendingChanges {
 public:
  bool empty() const { return inserted_.empty() && updated_.empty() && deleted_.empty(); }

  // A new row; its id is temporary.
  void insert(AnyRow row);
  // New values for a row: a new row's values are replaced; for a saved row, `before` is its saved
  // state (kept from its first change), so only the attributes that differ are written.
  void update(const AnyRow& before, const AnyRow& after);
  // Deletes a row: a new row is dropped, a saved row (matched with its owner) is deleted at the save.
  void remove(const ManagedObjectId& id, const std::string& owner);

  // The row's values with its pending changes, or none when it has none (or is deleted).
  const AnyRow* row(const ManagedObjectId& id) const;
  bool isDeleted(const ManagedObjectId& id) const { return deleted_.count(id) > 0; }
  // Whether the row of a saved id has pending changes (new values or a deletion).
  bool touches(const ManagedObjectId& id) const { return updated_.count(id) > 0 || isDeleted(id); }
  // Every new row and every row with new values, new rows last in the order they were made.
  void forEachRow(const std::function<void(const AnyRow&)>& visit) const;

  // Writes every change to the database inside the caller's transaction; a change for a row
  // that is gone meanwhile is dropped. Returns the key each new row was given. Throws on failure.
  std::vector<std::pair<ManagedObjectId, std::int64_t>> writeTo(StatementCache& statements) const;

  void clear();

 private:
  struct Update {
    AnyRow before;
    AnyRow after;
  };
  // Keyed by temporary row id, which counts down: iteration gives the order of making.
  std::map<std::int64_t, AnyRow, std::greater<>> inserted_;
  std::map<ManagedObjectId, Update> updated_;
  std::map<ManagedObjectId, std::string> deleted_;  // with the owner of each row
};

// The id of any row.
const ManagedObjectId& idOf(const AnyRow& row);

}  // namespace tessary::store
