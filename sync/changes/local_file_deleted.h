#pragma once

#include <memory>
#include <optional>
#include <string>

#include "api/asset.h"
#include "store/cd_asset_read_only.h"
#include "store/cd_project_read_only.h"
#include "store/core_data.h"
#include "sync/change_services.h"
#include "sync/changes/change_base.h"

namespace tessary {

// A file gone from the sync folder whose row and server asset remain. Nothing is deleted on the
// server before the user confirms it: the change asks the confirmation registry (keyed by the
// asset id), and once the user answered it deletes the asset on the server, or puts the file back.
class LocalFileDeleted final : public ChangeBase {
 public:
  // `services`: what the change runs with.
  LocalFileDeleted(std::shared_ptr<store::CoreData> cd, store::CDAssetReadOnly cdAsset,
                   std::optional<store::CDProjectReadOnly> cdProject, Api::Assets::Models::Asset asset,
                   ResolutionPriority priority, const ChangeServices& services);

  const store::CDAssetReadOnly cdAsset;
  // None for a scrap.
  const std::optional<store::CDProjectReadOnly> cdProject;
  const Api::Assets::Models::Asset asset;

  std::string logDescription() const override;
  std::string errorDescription() const override;
  // Writes the error's status into the row; the file is gone, so no item status is written.
  void recordFailure(const std::exception_ptr& error) noexcept override;
  // In this order: a hidden project's file waits; a project whose own deletion is asked about
  // decides for its files (a restored project restores them, any other known state waits); without
  // "assets.delete" on the project the file is restored; else the file's own answer decides:
  // none asks, waiting waits, allow resolves, revert reverts, hide waits.
  ResolutionAction checkAllowed() noexcept override;
  // Asks the user about the deletion, listing the file by its stored path (the server's path when
  // there is none), with "Cancel & Replace" and "Delete"; the row waits for the answer.
  void requestConfirmation() override;
  // The same as revert: the file comes back.
  void handleNotPermitted() override;
  // Downloads the server's file back to the stored path and marks the row synced with the new file
  // number. A file that lies at that path by now stays: the download fails rather than replace it,
  // and the next pass takes that file for the asset's new content. A stored path that would leave
  // its folder (a "..", a scrap path with a folder, a link on the way) fails with
  // Api::UnsafePathError before anything is fetched.
  void revert() override;
  // The user allowed the deletion: the asset is deleted on the server, then its row.
  void resolve() override;

 private:
  void updateRow(const store::CoreData::Configure<store::CDAsset>& configure);
  // The name the dialog lists: the stored path, or the server's path when the row has none.
  std::string displayName() const;

};

}  // namespace tessary
