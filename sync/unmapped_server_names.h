#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace tessary {

// The names that server items new to the client bring with no ":" to map, so that they are their
// own local names: asset paths by scope (one project's assets, or the scraps) and project names as
// folder names. A server name that must be mapped gives way to them when it looks for a free local
// name, so the item whose name needs no mapping keeps it, and is not renamed on the server, however
// the server orders the two and even when its own change fails in this pass. Names are held and
// compared in their canonical form.
class UnmappedServerNames {
 public:
  // Notes a new server asset's path; one that needs mapping is not held. `projectId` is none for a
  // scrap.
  void addAsset(const std::optional<std::string>& projectId, std::string_view filepath);
  // Notes a new server project's name; one whose folder name differs from it is not held.
  void addProject(std::string_view serverName);

  // Whether a new server asset of the scope needs no mapping and has the local name `name`.
  bool holdsAssetName(const std::optional<std::string>& projectId, std::string_view name) const;
  // Whether a new server project needs no mapping and has the folder name `name`.
  bool holdsProjectFolder(std::string_view name) const;

 private:
  std::set<std::pair<std::optional<std::string>, std::string>> assetNames_;
  std::set<std::string> projectFolders_;
};

}  // namespace tessary
