#include "api/project_assets.h"

#include "api/decoder.h"
#include "api/id_segment.h"

namespace tessary::Api::ProjectAssets {
namespace {

std::string assetsUrl(const RequestCore& api, std::string_view projectId) {
  return api.baseUrl() + "/projects/" + idSegment(projectId) + "/assets";
}

std::string assetUrl(const RequestCore& api, std::string_view assetId, std::string_view projectId) {
  return assetsUrl(api, projectId) + "/" + idSegment(assetId);
}

}  // namespace

Assets::Models::AssetList list(const RequestCore& api, std::string_view projectId) {
  // Handed over: the body may be hundreds of megabytes.
  return decoder().decodeTaking<Assets::Models::AssetList>(api.send(assetsUrl(api, projectId), HttpMethod::get));
}

Assets::Models::Asset create(const RequestCore& api, std::string_view projectId,
                             const Assets::Models::CreateAssetRequest& request) {
  return decoder().decode<Assets::Models::Asset>(
      api.sendMultipart(assetsUrl(api, projectId), HttpMethod::post, request));
}

Assets::Models::Asset update(const RequestCore& api, std::string_view assetId, std::string_view projectId,
                             const Assets::Models::UpdateAssetRequest& request) {
  return decoder().decode<Assets::Models::Asset>(
      api.sendJson(assetUrl(api, assetId, projectId), HttpMethod::put, request));
}

Assets::Models::Asset createVersion(const RequestCore& api, std::string_view assetId, std::string_view projectId,
                                    const Assets::Models::CreateVersionRequest& request) {
  return decoder().decode<Assets::Models::Asset>(
      api.sendMultipart(assetUrl(api, assetId, projectId) + "/versions", HttpMethod::post, request));
}

void delete_(const RequestCore& api, std::string_view assetId, std::string_view projectId) {
  api.send(assetUrl(api, assetId, projectId), HttpMethod::delete_);
}

}  // namespace tessary::Api::ProjectAssets
