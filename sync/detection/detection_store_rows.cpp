#include "sync/detection/detection_store_rows.h"

#include <optional>
#include <utility>

#include "sync/item_names.h"
#include "sync/detection/store_load_error.h"

namespace tessary {

namespace {

bool isHidden(const store::CDAssetReadOnly& row) { return row.apiFilePath && isHiddenPath(*row.apiFilePath); }

template <typename Rows>
Rows readable(std::optional<Rows> rows) {
  if (!rows) throw StoreLoadError();
  return std::move(*rows);
}

// The compact forms of the rows that are not hidden; each snapshot is released as it is packed.
std::vector<CompactAssetRow> compactVisible(std::vector<store::CDAssetReadOnly> rows) {
  std::vector<CompactAssetRow> compact;
  compact.reserve(rows.size());
  for (const auto& row : rows) {
    if (!isHidden(row)) compact.emplace_back(row);
  }
  return compact;
}

}  // namespace

DetectionStoreRows DetectionStoreRows::load(store::CoreData& cd) {
  DetectionStoreRows rows;
  rows.scraps = compactVisible(readable(cd.loadScrapsIfReadable()));
  for (auto& row : readable(cd.loadProjectsIfReadable())) {
    const bool hidden = row.filePath && isHiddenPath(*row.filePath);
    if (row.apiProjectId) (hidden ? rows.hiddenProjects : rows.projectsWithRow).insert(*row.apiProjectId);
    if (hidden) continue;
    std::vector<CompactAssetRow> assets;
    if (row.apiProjectId) assets = compactVisible(readable(cd.loadProjectAssetsIfReadable(*row.apiProjectId)));
    rows.projects.push_back({std::move(row), std::move(assets)});
  }
  return rows;
}

}  // namespace tessary
