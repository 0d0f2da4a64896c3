#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "store/cd_project_read_only.h"
#include "store/core_data.h"
#include "sync/detection/compact_asset_row.h"

namespace tessary {

// The store's rows one detection matches, read in one go before any request is sent, in the order
// detection matches them. Hidden items are left out, as the listing leaves them out on disk.
struct DetectionStoreRows {
  // A project row that is not hidden, and the rows of its assets (none without a server id: such
  // rows cannot name it).
  struct Project {
    store::CDProjectReadOnly row;
    std::vector<CompactAssetRow> assets;
  };

  std::vector<CompactAssetRow> scraps;
  std::vector<Project> projects;
  // Server ids of the projects with a row, and of those whose folder is hidden.
  std::unordered_set<std::string> projectsWithRow;
  std::unordered_set<std::string> hiddenProjects;

  // Throws StoreLoadError when any of them cannot be read: an unreadable store must not read as an
  // empty one.
  static DetectionStoreRows load(store::CoreData& cd);
};

}  // namespace tessary
