/*
 * Holds a store object's unsaved inserts, updates and deletions in three maps and replays them
 * into the database at save time. writeTo runs the deletions first, then the updates, then the
 * inserts. It returns each new row's key, paired with its temporary id, so the context can map the
 * two once the commit succeeds.
 */
#include "store/pending_changes.h"

#include "store/entity_table.h"

namespace tessary::store {

const ManagedObjectId& idOf(const AnyRow& row) {
  return std::visit([](const auto& typed) -> const ManagedObjectId& { return typed.objectId; }, row);
}

void PendingChanges::insert(AnyRow row) { inserted_.insert_or_assign(idOf(row).rowId, std::move(row)); }

void PendingChanges::update(const AnyRow& before, const AnyRow& after) {
  const auto& id = idOf(after);
  // A row that was never saved has no saved state to compare against, so its pending insert is
  // simply replaced.
  if (id.isTemporary()) {
    inserted_.insert_or_assign(id.rowId, after);
    return;
  }
  if (auto found = updated_.find(id); found != updated_.end()) {
    // The first `before` is kept so the later diff is against the saved state. For example, A→B
    // followed by B→A compares A with A and writes nothing.
    found->second.after = after;
  } else {
    updated_.emplace(id, Update{before, after});
  }
}

void PendingChanges::remove(const ManagedObjectId& id, const std::string& owner) {
  // A row that was never saved has nothing in the database, so dropping its pending insert is
  // enough.
  if (id.isTemporary()) {
    inserted_.erase(id.rowId);
    return;
  }
  // A pending update would be pointless once the row is deleted.
  updated_.erase(id);
  deleted_.insert_or_assign(id, owner);
}

const AnyRow* PendingChanges::row(const ManagedObjectId& id) const {
  if (id.isTemporary()) {
    const auto found = inserted_.find(id.rowId);
    return found == inserted_.end() || idOf(found->second).entityName != id.entityName ? nullptr : &found->second;
  }
  const auto found = updated_.find(id);
  return found == updated_.end() ? nullptr : &found->second.after;
}

void PendingChanges::forEachRow(const std::function<void(const AnyRow&)>& visit) const {
  for (const auto& [id, update] : updated_) visit(update.after);
  for (const auto& [key, row] : inserted_) visit(row);
}

std::vector<std::pair<ManagedObjectId, std::int64_t>> PendingChanges::writeTo(StatementCache& statements) const {
  // Erasing a user's rows deletes them one by one, with one kept statement per entity.
  for (const auto& [id, owner] : deleted_) {
    std::string sql;
    if (id.entityName == EntityTable<CDAsset>::name) sql = EntitySql<CDAsset>::deleteByKeyAndOwner();
    if (id.entityName == EntityTable<CDProject>::name) sql = EntitySql<CDProject>::deleteByKeyAndOwner();
    if (id.entityName == EntityTable<CDUserInfo>::name) sql = EntitySql<CDUserInfo>::deleteByKeyAndOwner();
    const auto deletion = statements.statement(sql);
    deletion->bind(1, id.rowId);
    // Binding the owner makes the delete match only a row that still has that owner.
    deletion->bind(2, owner);
    deletion->exec();
  }
  for (const auto& [id, update] : updated_) {
    std::visit(
        [&](const auto& after) {
          using Row = std::decay_t<decltype(after)>;
          EntitySql<Row>::updateChanged(statements, id.rowId, std::get<Row>(update.before), after);
        },
        update.after);
  }
  std::vector<std::pair<ManagedObjectId, std::int64_t>> keys;
  // The map orders temporary ids descending, so inserts run in the order the rows were made.
  for (const auto& [temporaryKey, row] : inserted_) {
    std::visit(
        [&](const auto& typed) {
          using Row = std::decay_t<decltype(typed)>;
          keys.emplace_back(typed.objectId, EntitySql<Row>::insert(statements, typed));
        },
        row);
  }
  return keys;
}

void PendingChanges::clear() {
  inserted_.clear();
  updated_.clear();
  deleted_.clear();
}

}  // namespace tessary::store
