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
ServerListsFetch::ProjectAssets compactVisible(const Api::RequestCore& api, const std::string& projectId) {
  auto list = Api::ProjectAssets::list(api, projectId);
  SharedUrlPrefix urlPrefix;
  ServerListsFetch::ProjectAssets compact;
  compact.assets.reserve(list.assets.size());
  for (const auto& asset : list.assets) {
    if (!isHiddenPath(asset.filepath)) compact.assets.emplace_back(asset, urlPrefix);
  }
  compact.refused = std::move(list.refused);
  return compact;
}

}  // namespace

ServerListsFetch::ServerListsFetch(const Api::RequestCore& api, TakesPart takesPart)
    : api_(api), takesPart_(std::move(takesPart)) {
  scraps_ = std::async(std::launch::async, [this] { return Api::Assets::list(api_); });
  projects_ = std::async(std::launch::async, [this] { return fetchProjects(); });
}

ServerListsFetch::~ServerListsFetch() {
  // A detection that stopped before it took the project list needs no asset list.
  abandoned_ = true;
  if (projects_.valid()) projects_.wait();
  if (scraps_.valid()) scraps_.wait();
}

Api::Projects::Models::ProjectList ServerListsFetch::fetchProjects() {
  auto projects = Api::Projects::list(api_);
  std::vector<std::string> ids;
  for (const auto& project : projects.projects) {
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

Api::Assets::Models::AssetList ServerListsFetch::scraps() { return scraps_.get(); }

Api::Projects::Models::ProjectList ServerListsFetch::projects() { return projects_.get(); }

ServerListsFetch::ProjectAssets ServerListsFetch::nextProjectAssets() { return projectAssets_->takeNext(); }

}  // namespace tessary
