#pragma once

#include <optional>
#include <string>

#include "sync/file_number_key.h"

namespace tessary {

// The three keys by which the records of one item find each other, tried in this order: the file
// number, the path below the sync folder, the server id. Paths are in canonical Unicode form, so a
// name spelt decomposed on one side and composed on the other is one path.
//
// A slice that holds only a server record also has the path its item would have in the sync
// folder (`serverPath`). It is registered, so that a file found there later without a store row (a
// lost store) joins the server record instead of counting as new on both sides; it is never looked
// up, so a server record always finds its row by the server id, also when two items swapped names.
struct MatchingKeys {
  std::optional<FileNumberKey> systemId;
  std::optional<std::string> rootRelativePath;
  std::optional<std::string> apiId;
  std::optional<std::string> serverPath = std::nullopt;

  friend bool operator==(const MatchingKeys&, const MatchingKeys&) = default;
};

}  // namespace tessary
