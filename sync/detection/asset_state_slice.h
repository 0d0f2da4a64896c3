#pragma once

#include <memory>
#include <optional>

#include "api/asset.h"
#include "store/cd_asset_read_only.h"
#include "sync/detection/compact_asset_row.h"
#include "sync/detection/compact_server_asset.h"
#include "sync/diff_error.h"
#include "sync/future_cd_project_provider.h"
#include "sync/detection/project_state_slice.h"
#include "sync/detection/state_slice_common.h"

namespace tessary {

// The records of one file: a scrap, or an asset of the project whose slice is its parent.
//
// Detection keeps one per file for a whole pass, so it holds each record compactly: the listed
// item apart (most slices start from a row and get their file last), the row and the server record
// in their compact forms. A change gets the row's snapshot and the server's model back, made only
// for the slices that make one.
class AssetStateSlice final : public StateSliceCommon<std::unique_ptr<DiskItem>, std::optional<CompactAssetRow>,
                                                      std::optional<CompactServerAsset>> {
 public:
  // From the records as read.
  AssetStateSlice(const SliceContext& context, std::optional<DiskItem> disk,
                  const std::optional<store::CDAssetReadOnly>& cd,
                  const std::optional<Api::Assets::Models::Asset>& api, std::shared_ptr<ProjectStateSlice> parent);
  // From records already kept as the slice keeps them.
  AssetStateSlice(const SliceContext& context, std::unique_ptr<DiskItem> disk, std::optional<CompactAssetRow> cd,
                  std::optional<CompactServerAsset> api, std::shared_ptr<ProjectStateSlice> parent)
      : StateSliceCommon(context, std::move(disk), std::move(cd), std::move(api)), parent(std::move(parent)) {}

  // The slice of the project the file belongs to; none for a scrap. Set once, kept through merges.
  const std::shared_ptr<ProjectStateSlice> parent;

  // Each key qualified by the project's matching record ("<project key>:<file key>"; for paths the
  // project's folder name and "/"), so the same file number, name or id in two projects differs.
  void writeMatchingKeys(MatchingKeyTexts& keys) const override;

  // Takes over the records of `other` as StateSliceCommon::merge does, only when both belong to the
  // same project slice (or both are scraps): two server projects may map to one folder name, so a
  // path alone does not tell whose file it is.
  bool merge(AssetStateSlice& other) { return parent == other.parent && StateSliceCommon::merge(other); }

  // Whether the slice holds a row whose upload was cut short after the server took the file (no
  // server id yet) and no server record: the server record at the row's path is that file's.
  bool awaitsServerRecord() const { return cd && !cd->apiAssetId() && !api; }

  // Whether the path that any of the records gives the file, or its project's folder, lies in a
  // folder the listing could not read.
  bool liesInUnreadableFolder() const;

  // Whether the server's list left this file, or its project, out for its name
  // (refused_server_items.h): a row of it then has no server record, yet the file is still there.
  bool serverRecordRefused() const;

 protected:
  // By which records exist; with all three, the local-change test first, then the server-change
  // test.
  std::shared_ptr<Diff> computeDiff() override;

 private:
  // Where a new file's change gets its project row: the project's own change that makes the row,
  // else the project's row, else a provider that fails with `withoutRow`; none for a scrap only.
  std::shared_ptr<FutureCdProjectProvider> projectProvider(DiffError::Case withoutRow);
};

}  // namespace tessary
