#pragma once

#include <optional>
#include <string>

namespace tessary {

// The three keys by which the records of one item find each other, tried in this order: the file
// number, the path below the sync folder, the server id.
struct MatchingKeys {
  std::optional<std::string> systemId;
  std::optional<std::string> rootRelativePath;
  std::optional<std::string> apiId;

  friend bool operator==(const MatchingKeys&, const MatchingKeys&) = default;
};

}  // namespace tessary
