#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <string>

namespace tessary::store {

// The handle by which a store object finds a row again for update and delete (Core Data's object
// id). A saved row's id is its key, from INTEGER PRIMARY KEY AUTOINCREMENT: a committed key is never
// given to a second row, so a stale snapshot can never reach a newer row. A row that is not saved
// yet has a temporary id: a negative number unique in the process, which only the store object that
// made the row knows (and maps to the row's key once it is saved).
struct ManagedObjectId {
  std::string entityName;
  std::int64_t rowId = 0;

  bool isTemporary() const { return rowId <= 0; }

  // A fresh temporary id for a new row of the entity.
  static ManagedObjectId temporary(std::string entityName);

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
