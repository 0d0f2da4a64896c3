#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/managed_object_id.h"

namespace tessary::store {

// The live CDUserInfo row object that configure closures receive.
struct CDUserInfo {
  static constexpr const char* entityName = "CDUserInfo";

  ManagedObjectId objectId;
  std::optional<std::string> id;
  std::optional<std::string> displayName;
  std::optional<std::string> email;
  std::optional<std::string> lastKnownSyncPath;
  std::optional<std::chrono::system_clock::time_point> lastLogin;
  std::optional<std::vector<std::uint8_t>> syncBookmark;
};

}  // namespace tessary::store
