#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/api_date.h"
#include "api/project.h"
#include "api/refused_item.h"

namespace tessary::Api::Assets::Models {

// One file on the service: a scrap when it belongs to no project, else a project asset.
struct Asset {
  // One stored rendition of the asset; "original" is the file as it was uploaded.
  struct File {
    std::string type;
    std::string url;

    bool operator==(const File&) const = default;
  };

  std::string assetId;
  // The content hash the service reports.
  std::string originalHash;
  std::vector<File> files;
  Date uploadDate;
  std::int64_t currentVersion = 0;
  // A scrap's file name, or a project asset's path below its project folder, "/" between folders.
  std::string filepath;
  std::vector<std::string> tags;

  // The url of the first rendition of type "original" (exactly that case).
  std::optional<std::string> originalFileUrl() const;

  // `originalHash` as the SHA-256 digest of the original file's bytes, in lowercase, when it is one
  // (64 hexadecimal digits); none for any other text, an empty one included.
  std::optional<std::string> originalSha256() const;

  // The path below the sync folder as the server has it: the project's name, "/" and `filepath`,
  // or `filepath` alone for a scrap (no project).
  std::string rootRelativePath(const Projects::Models::Project* project) const;

  // rootRelativePath, refused with UnsafePathError unless it stays where it belongs: a project's
  // name must be one safe name and `filepath` a safe relative path below it; a scrap's `filepath`
  // must be one safe name directly in the sync folder.
  std::string checkedRootRelativePath(const Projects::Models::Project* project) const;

  bool operator==(const Asset&) const = default;
};

// The body of the asset list endpoints.
struct AssetList {
  std::vector<Asset> assets;
  // The items left out because their `filepath` does not fit a file system (fitsFileSystemLimits),
  // in the list's order. An item is refused only when it otherwise fits the model: any other fault
  // still fails the whole list.
  std::vector<RefusedItem> refused;

  bool operator==(const AssetList&) const = default;
};

// Every key is required; "files", "tags" and "assets" drop null items. Written, a list holds only its
// assets.
void to_json(nlohmann::json& json, const Asset::File& file);
void from_json(const nlohmann::json& json, Asset::File& file);
void to_json(nlohmann::json& json, const Asset& asset);
void from_json(const nlohmann::json& json, Asset& asset);
void to_json(nlohmann::json& json, const AssetList& list);
void from_json(const nlohmann::json& json, AssetList& list);

// The decoder reads an asset list with this instead of from_json: the same result, without
// building the document first (asset_list_reader.h).
AssetList readStreamed(std::string_view body, std::type_identity<AssetList>);
AssetList readStreamed(std::string&& body, std::type_identity<AssetList>);

}  // namespace tessary::Api::Assets::Models
