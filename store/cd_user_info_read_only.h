#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/managed_object_id.h"

namespace tessary::store {

struct CDUserInfo;
struct FetchResult;

// An immutable snapshot of one CDUserInfo row; it exists only when the row holds all six values.
struct CDUserInfoReadOnly {
  using CD = CDUserInfo;
  using Date = std::chrono::system_clock::time_point;
  using Data = std::vector<std::uint8_t>;
  static constexpr const char* entityName = "CDUserInfo";

  ManagedObjectId managedObjectId;
  std::string id;
  std::string displayName;
  std::string email;
  Date lastLogin;
  Data syncBookmark;
  std::string lastKnownSyncPath;

  // From one dictionary of a dictionary-result fetch; none when any of the seven keys is missing.
  static std::optional<CDUserInfoReadOnly> fromFetchResult(const FetchResult& fetchResult);
  // From a row object; none (with the notice "Could not create ReadOnly user info") when any of the
  // six values is absent.
  static std::optional<CDUserInfoReadOnly> fromManagedObject(const CDUserInfo& managedObject);

  friend bool operator==(const CDUserInfoReadOnly&, const CDUserInfoReadOnly&) = default;
};

}  // namespace tessary::store
