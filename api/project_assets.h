#pragma once

#include <string_view>

#include "api/asset.h"
#include "api/asset_requests.h"
#include "api/request_core.h"

// The assets of one project. Where both ids are taken, the asset id comes first although the
// project id comes first in the path.
namespace tessary::Api::ProjectAssets {

// GET /projects/{projectId}/assets.
Assets::Models::AssetList list(const RequestCore& api, std::string_view projectId);
// POST /projects/{projectId}/assets, multipart.
Assets::Models::Asset create(const RequestCore& api, std::string_view projectId,
                             const Assets::Models::CreateAssetRequest& request);
// PUT /projects/{projectId}/assets/{assetId}, JSON.
Assets::Models::Asset update(const RequestCore& api, std::string_view assetId, std::string_view projectId,
                             const Assets::Models::UpdateAssetRequest& request);
// POST /projects/{projectId}/assets/{assetId}/versions, multipart.
Assets::Models::Asset createVersion(const RequestCore& api, std::string_view assetId, std::string_view projectId,
                                    const Assets::Models::CreateVersionRequest& request);
// DELETE /projects/{projectId}/assets/{assetId}; the answer's body is not read.
void delete_(const RequestCore& api, std::string_view assetId, std::string_view projectId);

}  // namespace tessary::Api::ProjectAssets
