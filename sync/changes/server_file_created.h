#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "api/asset.h"
#include "store/cd_asset_read_only.h"
#include "store/cd_project_read_only.h"
#include "store/core_data.h"
#include "sync/change_services.h"
#include "sync/changes/change_base.h"
#include "sync/future_cd_project_provider.h"
#include "sync/unmapped_server_names.h"

namespace tessary {

// A server asset that has neither a file in the sync folder nor a row: it is downloaded into its
// project folder, or into the sync folder for a scrap, under a name that neither another row of
// its scope nor an item on disk holds, nor, for a path that must be mapped, a new server asset of
// its scope whose path needs no mapping (the server asset is renamed to it first when it differs).
// A failed download leaves no row it made, so the next pass tries again.
class ServerFileCreated final : public ChangeBase {
 public:
  // `staleCdAsset`: the row an interrupted download left for this asset (one without a file
  // number), which the download takes over; none for an asset without a row. `services`: what the
  // change runs with. `unmappedNames`: the pass's new server names that need no
  // mapping; none where no such names are known.
  ServerFileCreated(std::shared_ptr<store::CoreData> cd, Api::Assets::Models::Asset asset,
                    std::shared_ptr<FutureCdProjectProvider> cdProjectFuture, ResolutionPriority priority,
                    std::optional<store::CDAssetReadOnly> staleCdAsset,
                    const ChangeServices& services,
                    std::shared_ptr<const UnmappedServerNames> unmappedNames = nullptr);

  const Api::Assets::Models::Asset asset;
  // The parent project's own pending change, or its existing row; none for a scrap.
  const std::shared_ptr<FutureCdProjectProvider> cdProjectFuture;
  // Apart, as the rows below: a first sync holds a change per server file at once, and few have one.
  const std::unique_ptr<const store::CDAssetReadOnly> staleCdAsset;

  // The row the download creates; empty until then.
  const std::optional<store::CDAssetReadOnly>& newCdAsset() const;
  // The project row taken from cdProjectFuture when the change runs.
  const std::optional<store::CDProjectReadOnly>& cdProject() const;

  std::string logDescription() const override;
  std::string errorDescription() const override;
  // Removes the row this attempt created; a stale row it took over stays, still without a file
  // number, so the next pass downloads the asset again. Shows the error's status for the file's
  // place and for its project's folder.
  void recordFailure(const std::exception_ptr& error) noexcept override;
  // The project row, the local name, the server rename, the row "Syncing", the download, the row
  // "Synced" with the file's number. Nothing is written before the server's path is known to stay
  // in its project folder (a scrap: directly in the sync folder).
  void resolve() override;
  bool isTransfer() const override { return true; }

 protected:
  bool takesSlotOnTheWire() const override { return true; }

 private:
  // Creates the "Syncing" row under `name`, or takes over the stale one.
  void writeSyncingRow(const std::string& name, const std::optional<std::string>& projectId);

  // What resolve() finds and writes; made when it starts.
  struct Resolving {
    std::optional<store::CDAssetReadOnly> newCdAsset;
    std::optional<store::CDProjectReadOnly> cdProject;
    // Where the file goes, once the place is known to be free for it; its project's folder, once found.
    std::optional<std::filesystem::path> destination;
    std::optional<std::filesystem::path> projectFolder;
    // Whether newCdAsset is a row this attempt created, which a failure removes again.
    bool createdRow = false;
  };
  std::unique_ptr<Resolving> resolving_;
  const std::shared_ptr<const UnmappedServerNames> unmappedNames_;
};

}  // namespace tessary
