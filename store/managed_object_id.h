#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <string>

namespace tessary::store {

// The handle by which a store object finds a row again for update and delete (Core Data's object
// id). Row keys come from INTEGER PRIMARY KEY AUTOINCREMENT, so a key is never given to a second
// row: a stale snapshot can never reach a newer row. A row that was never saved has key 0 (a
// temporary id, which no lookup finds).
struct ManagedObjectId {
  std::string entityName;
  std::int64_t rowId = 0;

  bool isTemporary() const { return rowId <= 0; }

  friend bool operator==(const ManagedObjectId&, const ManagedObjectId&) = default;
  friend auto operator<=>(const ManagedObjectId&, const ManagedObjectId&) = default;
};

}  // namespace tessary::store

template <>
struct std::hash<tessary::store::ManagedObjectId> {
  std::size_t operator()(const tessary::store::ManagedObjectId& id) const noexcept {
    return std::hash<std::string>{}(id.entityName) ^ (std::hash<std::int64_t>{}(id.rowId) << 1);
  }
};
