#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "api/refused_item.h"

namespace tessary {

// The server items one detection's lists left out because their names do not fit a file system
// (api/refused_item.h). Such an item is still on the server: a row of it, its file and, for a
// project, everything in its folder get no change, as if the item were in step, rather than read as
// deleted there.
class RefusedServerItems {
 public:
  void addAssets(const std::vector<Api::RefusedItem>& items);
  void addProjects(const std::vector<Api::RefusedItem>& items);

  bool holdsAsset(std::string_view assetId) const { return !assets_.empty() && assets_.contains(std::string(assetId)); }
  bool holdsProject(std::string_view projectId) const {
    return !projects_.empty() && projects_.contains(std::string(projectId));
  }
  bool empty() const { return assets_.empty() && projects_.empty(); }

 private:
  std::unordered_set<std::string> assets_;
  std::unordered_set<std::string> projects_;
};

}  // namespace tessary
