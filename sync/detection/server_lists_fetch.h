#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <future>
#include <optional>
#include <vector>

#include "api/asset.h"
#include "api/project.h"
#include "api/request_core.h"
#include "sync/detection/compact_server_asset.h"
#include "sync/detection/ordered_fetches.h"

namespace tessary {

// The server's lists for one detection, fetched and decoded (the project asset lists also made
// compact) on threads of their own while the detection matches what it already has: the scraps and the project list at once, then, as soon
// as the project list came, the asset lists of the projects that take part, a few at a time. The
// detection takes each list in the order it matches them; a list's failure is thrown when it is
// taken, exactly as the request threw it, and whatever was fetched after it is dropped.
class ServerListsFetch {
 public:
  using TakesPart = std::function<bool(const Api::Projects::Models::Project&)>;

  // Project asset lists in flight at once, and how far they may run ahead of the one taken.
  static constexpr std::size_t kProjectListThreads = 4;
  static constexpr std::size_t kProjectListsAhead = 8;

  // Sends the first requests at once. `api` and `takesPart` must outlive the fetch; `takesPart` is
  // called on another thread, once per listed project, in the list's order.
  ServerListsFetch(const Api::RequestCore& api, TakesPart takesPart);
  // Waits for the requests in flight; starts no more.
  ~ServerListsFetch();
  ServerListsFetch(const ServerListsFetch&) = delete;
  ServerListsFetch& operator=(const ServerListsFetch&) = delete;

  // One project's assets as detection keeps them, and the items its list left out.
  struct ProjectAssets {
    std::vector<CompactServerAsset> assets;
    std::vector<Api::RefusedItem> refused;
  };

  // Each once.
  Api::Assets::Models::AssetList scraps();
  Api::Projects::Models::ProjectList projects();
  // Whether the project's assets are fetched and matched.
  bool takesPart(const Api::Projects::Models::Project& project) const { return takesPart_(project); }
  // The assets of the next project of projects() that takes part, in the list's order, as
  // detection keeps them; hidden ones left out. Only after projects().
  ProjectAssets nextProjectAssets();

 private:
  Api::Projects::Models::ProjectList fetchProjects();

  const Api::RequestCore& api_;
  const TakesPart takesPart_;
  std::atomic<bool> abandoned_ = false;
  // Made by the project list's thread; read by the caller only after projects().
  std::optional<OrderedFetches<ProjectAssets>> projectAssets_;
  // Declared last so that they are waited for before the project asset lists end.
  std::future<Api::Assets::Models::AssetList> scraps_;
  std::future<Api::Projects::Models::ProjectList> projects_;
};

}  // namespace tessary
