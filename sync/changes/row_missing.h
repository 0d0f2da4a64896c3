#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "api/asset.h"
#include "api/project.h"
#include "foundation/clock.h"
#include "store/core_data.h"
#include "sync/diff.h"
#include "sync/disk_item.h"
#include "sync/file_hash_cache.h"
#include "sync/future_cd_project_provider.h"
#include "sync/sync_status_writer.h"

namespace tessary {

// An item that is in the sync folder and on the server but has no store row (a lost or reset store):
// the row is made again from the two. A file whose bytes are the server's is recorded as synced; a
// file that differs is recorded as not yet synced, so that the next pass sends it to the server as
// a new version (the server keeps the one it had). Nothing on disk or on the server changes here.
// An item recorded as synced also shows "Synced": a failure an earlier pass recorded for it (an
// upload the server took whose answer broke off) is over.
// A project's repair runs with the project changes and gives its files' changes the row it made.
class RowMissing final : public Diff, public FutureCdProjectProvider {
 public:
  // `asset`: the server asset, none for a project. `project`: the project itself for a project, the
  // asset's project for a project asset, none for a scrap. `clock` stamps the new row's last sync;
  // `hashes` tells whether a file's bytes are the server's; `statuses` takes the item's status.
  // `staleCdAsset`: the row an upload left
  // without a server id (the server took the file, its answer never arrived), which the repair
  // completes instead of making a second row.
  RowMissing(std::shared_ptr<store::CoreData> cd, DiskItem disk, std::optional<Api::Assets::Models::Asset> asset,
             std::optional<Api::Projects::Models::Project> project, ResolutionPriority priority, Clock& clock,
             FileHashCache& hashes, SyncStatusWriter& statuses,
             std::optional<store::CDAssetReadOnly> staleCdAsset = std::nullopt);

  const std::shared_ptr<store::CoreData> cd;
  const DiskItem disk;
  const std::optional<Api::Assets::Models::Asset> asset;
  const std::optional<Api::Projects::Models::Project> project;
  const std::optional<store::CDAssetReadOnly> staleCdAsset;

  // Creates the asset or project row. Throws DiffError::scrapProjectMismatch, before anything is
  // logged or written, when the records do not fit the disk item's kind.
  void resolve() override;
  // The project row this change made. Before resolve ran, or for a file's repair,
  // DiffError::downloadAssetBeforeProject; after a failed resolve, that failure's error.
  store::CDProjectReadOnly getCdProject() const override;
  // Nothing to record: without a row, the next pass finds the item again.
  void recordFailure(const std::exception_ptr& error) noexcept override;
  std::string logDescription() const override;
  std::string errorDescription() const override;
  ResolutionPriority priority() const override { return priority_; }

 private:
  bool fileIsTheServers() const;
  void createRow();
  void showSynced() const;

  std::optional<store::CDProjectReadOnly> newCdProject_;
  std::exception_ptr failure_;

  const ResolutionPriority priority_;
  Clock& clock_;
  FileHashCache& hashes_;
  SyncStatusWriter& statuses_;
};

}  // namespace tessary
