#include "api/assets.h"

#include "api/decoder.h"
#include "api/id_segment.h"

namespace tessary::Api::Assets {
namespace {

std::string assetUrl(const RequestCore& api, std::string_view assetId) {
  return api.baseUrl() + "/assets/" + idSegment(assetId);
}

}  // namespace

Models::AssetList list(const RequestCore& api) {
  // Handed over: the body may be hundreds of megabytes.
  return decoder().decodeTaking<Models::AssetList>(api.send(api.baseUrl() + "/assets", HttpMethod::get));
}

Models::Asset create(const RequestCore& api, const Models::CreateAssetRequest& request) {
  return decoder().decode<Models::Asset>(api.sendMultipart(api.baseUrl() + "/assets", HttpMethod::post, request));
}

Models::Asset update(const RequestCore& api, std::string_view assetId, const Models::UpdateAssetRequest& request) {
  return decoder().decode<Models::Asset>(api.sendJson(assetUrl(api, assetId), HttpMethod::put, request));
}

Models::Asset createVersion(const RequestCore& api, std::string_view assetId,
                            const Models::CreateVersionRequest& request) {
  return decoder().decode<Models::Asset>(
      api.sendMultipart(assetUrl(api, assetId) + "/versions", HttpMethod::post, request));
}

void delete_(const RequestCore& api, std::string_view assetId) {
  api.send(assetUrl(api, assetId), HttpMethod::delete_);
}

}  // namespace tessary::Api::Assets
