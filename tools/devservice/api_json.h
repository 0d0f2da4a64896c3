#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/devservice/service_records.h"

namespace tessary::devservice {

// The JSON the API answers with. `baseUrl` is where the service can be reached ("http://HOST:PORT");
// an asset's file URL points back at it.
nlohmann::json assetJson(const AssetRecord& asset, const std::string& baseUrl);
nlohmann::json assetListJson(const std::vector<AssetRecord>& assets, const std::string& baseUrl);
// The text of `assetListJson(assets, baseUrl).dump()`, written without building the document: a
// benchmark lists thousands of assets per project, and the stand-in must not be what it measures.
std::string assetListBody(const std::vector<AssetRecord>& assets, const std::string& baseUrl);
nlohmann::json projectJson(const ProjectRecord& project);
nlohmann::json projectListJson(const std::vector<ProjectRecord>& projects);
nlohmann::json meJson(const UserRecord& user);
nlohmann::json countersJson(std::uint64_t bytesInUse);
nlohmann::json supportJson(const SupportedVersions& versions);

// The path of the URL that serves a file key: "/files/" + key.
std::string filePath(const std::string& fileKey);

}  // namespace tessary::devservice
