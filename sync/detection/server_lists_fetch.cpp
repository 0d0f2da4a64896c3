#include "sync/detection/server_lists_fetch.h"

#include <string>
#include <utility>

#include "api/assets.h"
#include "api/project_assets.h"
#include "api/projects.h"
#include "sync/item_names.h"

namespace tessary {

namespace {

// The project's assets that are not hidden, as detection keeps them. The URL prefix is shared
// within the list: the lists are made on several threads.
std::vector<CompactServerAsset> compactVisible(const Api::RequestCore& api, const std::string& projectId) {
  const auto assets = Api::ProjectAssets::list(api, projectId).assets;
  SharedUrlPrefix urlPrefix;
  std::vector<CompactServerAsset> compact;
  compact.reserve(assets.size());
  for (const auto& asset : assets) {
    if (!isHiddenPath(asset.filepath)) compact.emplace_back(asset, urlPrefix);
  }
  return compact;
}

}  // namespace

ServerListsFetch::ServerListsFetch(const Api::RequestCore& api, TakesPart takesPart)
    : api_(api), takesPart_(std::move(takesPart)) {
  scraps_ = std::async(std::launch::async, [this] { return Api::Assets::list(api_).assets; });
  projects_ = std::async(std::launch::async, [this] { return fetchProjects(); });
}

ServerListsFetch::~ServerListsFetch() {
  // A detection that stopped before it took the project list needs no asset list.
  abandoned_ = true;
  if (projects_.valid()) projects_.wait();
  if (scraps_.valid()) scraps_.wait();
}

std::vector<Api::Projects::Models::Project> ServerListsFetch::fetchProjects() {
  auto projects = Api::Projects::list(api_).projects;
  std::vector<std::string> ids;
  for (const auto& project : projects) {
    if (takesPart_(project)) ids.push_back(project.projectId);
  }
  if (!abandoned_) {
    const std::size_t count = ids.size();
    projectAssets_.emplace(
        count, [this, ids = std::move(ids)](std::size_t index) { return compactVisible(api_, ids[index]); },
        kProjectListThreads, kProjectListsAhead);
  }
  return projects;
}

std::vector<Api::Assets::Models::Asset> ServerListsFetch::scraps() { return scraps_.get(); }

std::vector<Api::Projects::Models::Project> ServerListsFetch::projects() { return projects_.get(); }

std::vector<CompactServerAsset> ServerListsFetch::nextProjectAssets() { return projectAssets_->takeNext(); }

}  // namespace tessary
