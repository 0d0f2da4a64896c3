#pragma once

#include <memory>
#include <optional>
#include <string>

#include "api/asset.h"
#include "api/project.h"
#include "foundation/clock.h"
#include "store/core_data.h"
#include "sync/diff.h"
#include "sync/disk_item.h"

namespace tessary {

// An item that is in the sync folder and on the server but has no store row: the row is made again
// from the two, as a synced row. Nothing on disk or on the server changes.
class RowMissing final : public Diff {
 public:
  // `asset`: the server asset, none for a project. `project`: the project itself for a project, the
  // asset's project for a project asset, none for a scrap. `clock` stamps the new row's last sync.
  RowMissing(std::shared_ptr<store::CoreData> cd, DiskItem disk, std::optional<Api::Assets::Models::Asset> asset,
             std::optional<Api::Projects::Models::Project> project, ResolutionPriority priority, Clock& clock);

  const std::shared_ptr<store::CoreData> cd;
  const DiskItem disk;
  const std::optional<Api::Assets::Models::Asset> asset;
  const std::optional<Api::Projects::Models::Project> project;

  // Creates the asset or project row. Throws DiffError::scrapProjectMismatch, before anything is
  // logged or written, when the records do not fit the disk item's kind.
  void resolve() override;
  // Nothing to record: without a row, the next pass finds the item again.
  void recordFailure(const std::exception_ptr& error) noexcept override;
  std::string logDescription() const override;
  std::string errorDescription() const override;
  ResolutionPriority priority() const override { return priority_; }

 private:
  const ResolutionPriority priority_;
  Clock& clock_;
};

}  // namespace tessary
