#include "sync/detection/name_collisions.h"

#include <string>
#include <utility>

#include "foundation/log.h"
#include "sync/changes/download_location.h"
#include "sync/detection/collision_decision.h"
#include "sync/item_names.h"

namespace tessary {

namespace {

// Those of the claimants that no listed item took yet.
template <typename Slice>
std::vector<std::shared_ptr<Slice>> untaken(const std::vector<std::shared_ptr<Slice>>& claimants) {
  std::vector<std::shared_ptr<Slice>> open;
  for (const auto& claimant : claimants) {
    if (!claimant->disk) open.push_back(claimant);
  }
  return open;
}

// "\"a\", \"b\" or \"c\"".
std::string quotedList(const std::vector<std::string>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += i + 1 == names.size() ? " or " : ", ";
    list += '"' + names[i] + '"';
  }
  return list;
}

// Holds the item: no change for it, and the untaken server items it could be wait for it.
template <typename Slice>
void hold(Slice& item, const std::vector<std::shared_ptr<Slice>>& open) {
  item.setCollision(Slice::Collision::held);
  for (const auto& claimant : open) claimant->setCollision(Slice::Collision::claimedByHeldItem);
}

}  // namespace

void NameCollisions::addServerProject(const std::shared_ptr<ProjectStateSlice>& slice) {
  if (slice->cd || !slice->api) return;
  projectClaims_.add(nullptr, folderNameForProject(slice->api->name), slice);
}

void NameCollisions::addServerAsset(const std::shared_ptr<AssetStateSlice>& slice) {
  if (slice->cd || !slice->api) return;
  const ProjectStateSlice* project = slice->parent.get();
  if (project && !project->cd) serverProjectAssets_[project].push_back(slice);
  assetClaims_.add(project, assetNameForServerPath(slice->api->filepath()), slice);
}

std::shared_ptr<ProjectStateSlice> NameCollisions::matchListedProject(std::shared_ptr<ProjectStateSlice> folder,
                                                                      const std::vector<DiskItem>& files) {
  if (!projectClaims_.anyShared()) return projects_.match(std::move(folder));
  const auto claimants = projectClaims_.claimants(nullptr, folder->disk->relativePath());
  if (claimants.size() < 2 || projects_.findsRow(*folder)) return projects_.match(std::move(folder));
  // Those that other folders took are no longer in question. With one left, the name is no longer
  // shared either: the folder takes it when its files match, else it is matched as any folder is
  // (as the next pass, with the others' rows made, would match it).
  const auto open = untaken(claimants);
  if (open.empty()) return projects_.match(std::move(folder));

  std::vector<std::vector<const CompactServerAsset*>> candidateAssets;
  for (const auto& project : open) {
    auto& assets = candidateAssets.emplace_back();
    if (const auto found = serverProjectAssets_.find(project.get()); found != serverProjectAssets_.end()) {
      for (const auto& asset : found->second) assets.push_back(&*asset->api);
    }
  }
  const auto chosen = soleBestMatch(matchingFilesPerCandidate(files, candidateAssets, hashes_));
  if (!chosen && open.size() == 1) return projects_.match(std::move(folder));
  if (chosen) {
    const auto& project = open[*chosen];
    project->merge(*folder);
    projects_.register_(project);
    // Its files were keyed under the name the server's name maps to; the folder's name is theirs now.
    if (const auto found = serverProjectAssets_.find(project.get()); found != serverProjectAssets_.end()) {
      for (const auto& asset : found->second) assets_.register_(asset);
    }
    return project;
  }

  std::vector<std::string> names;
  for (const auto& claimant : claimants) names.push_back(claimant->api->name);
  Log::sync().warning("Folder \"" + folder->disk->rootRelativePath() + "\" is held: it could be the server project " +
                      quotedList(names) + ", and its files do not tell which");
  hold(*folder, open);
  projects_.add(folder);
  return folder;
}

std::shared_ptr<AssetStateSlice> NameCollisions::matchListedFile(std::shared_ptr<AssetStateSlice> file) {
  if (!assetClaims_.anyShared() || (file->parent && file->parent->held())) return assets_.match(std::move(file));
  const auto claimants = assetClaims_.claimants(file->parent.get(), file->disk->relativePath());
  if (claimants.size() < 2 || assets_.findsRow(*file)) return assets_.match(std::move(file));
  // As for folders: only the ones no other file took, and with one left the name is shared no more.
  const auto open = untaken(claimants);
  if (open.empty()) return assets_.match(std::move(file));

  std::vector<const CompactServerAsset*> candidates;
  for (const auto& asset : open) candidates.push_back(&*asset->api);
  const auto chosen = soleBestMatch(matchingContentPerCandidate(*file->disk, candidates, hashes_));
  if (!chosen && open.size() == 1) return assets_.match(std::move(file));
  if (chosen) {
    const auto& asset = open[*chosen];
    asset->merge(*file);
    assets_.register_(asset);
    return asset;
  }

  std::vector<std::string> names;
  for (const auto& claimant : claimants) names.emplace_back(claimant->api->filepath());
  Log::sync().warning("File \"" + file->disk->rootRelativePath() + "\" is held: it could be the server file " +
                      quotedList(names) + ", and its content does not tell which");
  hold(*file, open);
  assets_.add(file);
  return file;
}

}  // namespace tessary
