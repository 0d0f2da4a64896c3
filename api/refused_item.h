#pragma once

#include <string>
#include <string_view>

namespace tessary::Api {

// An item of a server list left out when the list was read, because its name is longer than a file
// system allows: it could never be placed on disk, and a name of many megabytes would be copied into
// every record, key and log line made of it. Detection keeps its id, so that a row of the item is
// left as it is rather than taken for deleted on the server.
struct RefusedItem {
  // The item's server id (an asset's or a project's).
  std::string id;
  // The first 64 bytes of its name, not cut inside a character: enough to tell it in the log.
  std::string nameStart;

  static RefusedItem of(std::string_view id, std::string_view name);

  bool operator==(const RefusedItem&) const = default;
};

// The one log line for a refused item.
void logRefused(const RefusedItem& item);

}  // namespace tessary::Api
