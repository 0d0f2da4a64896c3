#pragma once

#include <string_view>

#include "api/asset.h"
#include "api/asset_requests.h"
#include "api/request_core.h"

// The scraps of the signed-in user: assets that belong to no project.
namespace tessary::Api::Assets {

// GET /assets.
Models::AssetList list(const RequestCore& api);
// POST /assets, multipart.
Models::Asset create(const RequestCore& api, const Models::CreateAssetRequest& request);
// PUT /assets/{assetId}, JSON.
Models::Asset update(const RequestCore& api, std::string_view assetId, const Models::UpdateAssetRequest& request);
// POST /assets/{assetId}/versions, multipart.
Models::Asset createVersion(const RequestCore& api, std::string_view assetId,
                            const Models::CreateVersionRequest& request);
// DELETE /assets/{assetId}; the answer's body is not read.
void delete_(const RequestCore& api, std::string_view assetId);

}  // namespace tessary::Api::Assets
