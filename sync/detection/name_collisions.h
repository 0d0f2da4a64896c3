#pragma once

#include <memory>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "sync/detection/asset_state_slice.h"
#include "sync/disk_item.h"
#include "sync/file_hash_cache.h"
#include "sync/detection/project_state_slice.h"
#include "sync/detection/server_name_claims.h"
#include "sync/detection/slice_matcher.h"

namespace tessary {

// Pairs local items without a store row whose name could belong to several server items without a
// row. Server projects "Plan:2024" and "Plan 2024" both map to the folder name "Plan 2024", and a
// first sync gives one of them "Plan 2024 copy": after the store is lost, a name says nothing about
// which folder is whose. So the content decides: a folder pairs with the one server project whose
// assets match most of its files by path and content hash (at least one), a file with the one
// server asset whose content hash is its own. With no match or a tie among two or more server items
// that no other local item took, the local item is held: it gets no change (nor do a held folder's
// files), shows "SyncFailed", and the server items it could be are not downloaded under other names
// while nothing took them. One log line per held item and pass names the server items. Where one
// server item is left, the item takes it when its content matches and is otherwise matched as any
// item is, as the next pass (with the others' rows made) would match it.
//
// Detection offers it the server items without a row as they are matched, then matches every
// listed folder and file through it. Nothing is looked up while no two server items share a name
// (the usual case), and only files at a path that a contested folder's candidates hold are hashed.
class NameCollisions {
 public:
  // Each must outlive the object.
  NameCollisions(SliceMatcher<ProjectStateSlice>& projects, SliceMatcher<AssetStateSlice>& assets,
                 FileHashCache& hashes)
      : projects_(projects), assets_(assets), hashes_(hashes) {}

  // A server project's slice as matched; one that found its row takes no part.
  void addServerProject(const std::shared_ptr<ProjectStateSlice>& slice);
  // A server asset's or scrap's slice as matched; one that found its row takes no part.
  void addServerAsset(const std::shared_ptr<AssetStateSlice>& slice);

  // The slice that holds the listed folder's slice from now on: the candidate server project its
  // files chose, the folder's own slice when it is held, else what the matcher gives. `files` are
  // the folder's listed files.
  std::shared_ptr<ProjectStateSlice> matchListedProject(std::shared_ptr<ProjectStateSlice> folder,
                                                        const std::vector<DiskItem>& files);
  // The same for a listed file (a project's or a scrap).
  std::shared_ptr<AssetStateSlice> matchListedFile(std::shared_ptr<AssetStateSlice> file);

 private:
  SliceMatcher<ProjectStateSlice>& projects_;
  SliceMatcher<AssetStateSlice>& assets_;
  FileHashCache& hashes_;
  ServerNameClaims<ProjectStateSlice> projectClaims_;
  ServerNameClaims<AssetStateSlice> assetClaims_;
  // The asset slices of each server project without a row: what a contested folder is compared with,
  // and what is keyed again under the folder's name once a folder takes the project.
  absl::flat_hash_map<const ProjectStateSlice*, std::vector<std::shared_ptr<AssetStateSlice>>> serverProjectAssets_;
};

}  // namespace tessary
