#include "api/asset_list_fast_reader.h"

#include <simdjson.h>

#include <array>
#include <cstdint>
#include <exception>
#include <string>

#include "api/api_date.h"
#include "api/json_fields.h"
#include "api/safe_relative_path.h"
#include "api/simdjson_fields.h"

namespace tessary::Api::Assets::Models {
namespace {

using simdjson::dom::element;
using Type = simdjson::dom::element_type;
using SimdjsonFields::readList;
using SimdjsonFields::readModels;
using SimdjsonFields::readText;
using SimdjsonFields::valuesOf;

bool isObject(element value) { return value.type() == Type::OBJECT; }

// The number as the document reader would hold it, read with its own whole-number rule.
bool readInt64(const std::optional<element>& value, std::int64_t& target) {
  if (!value) return false;
  nlohmann::json number;
  switch (value->type()) {
    case Type::INT64: number = value->get_int64().value_unsafe(); break;
    case Type::UINT64: number = value->get_uint64().value_unsafe(); break;
    case Type::DOUBLE: number = value->get_double().value_unsafe(); break;
    default: return false;
  }
  try {
    target = Api::Json::int64(number);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool readFile(element value, Asset::File& file) {
  if (!isObject(value)) return false;
  const auto [type, url] = valuesOf<2>(value, {"type", "url"});
  return readText(type, file.type) && readText(url, file.url);
}

// Whether the item fits the model; a path that does not fit a file system is not copied, only the
// item noted in `refused`.
bool readAsset(element value, Asset& asset, std::optional<RefusedItem>& refused) {
  if (!isObject(value)) return false;
  const auto [assetId, originalHash, files, uploadDate, currentVersion, filepath, tags] = valuesOf<7>(
      value, {"assetId", "originalHash", "files", "uploadDate", "currentVersion", "filepath", "tags"});
  std::string dateText;
  std::string_view path;
  if (!readText(assetId, asset.assetId) || !readText(originalHash, asset.originalHash) ||
      !readText(uploadDate, dateText) || !readInt64(currentVersion, asset.currentVersion) || !filepath ||
      filepath->get(path) != simdjson::SUCCESS) {
    return false;
  }
  if (fitsFileSystemLimits(path)) {
    asset.filepath.assign(path);
  } else {
    refused = RefusedItem::of(asset.assetId, path);
  }
  const auto date = parseApiDate(dateText);
  if (!date) return false;
  asset.uploadDate = *date;
  const bool filesRead = readList(files, [&](element item) {
    Asset::File file;
    if (!readFile(item, file)) return false;
    asset.files.push_back(std::move(file));
    return true;
  });
  return filesRead && readList(tags, [&](element item) {
           std::string tag;
           if (!readText(item, tag)) return false;
           asset.tags.push_back(std::move(tag));
           return true;
         });
}

}  // namespace

std::optional<AssetList> readWellFormedAssetList(std::string_view body, std::size_t readable,
                                                 const std::function<void()>& releaseBody) {
  if (body.find("\\u") != std::string_view::npos) return std::nullopt;
  simdjson::dom::parser parser;
  element root;
  const bool padded = readable >= body.size() + simdjson::SIMDJSON_PADDING;
  if (parser.parse(body.data(), body.size(), !padded).get(root) != simdjson::SUCCESS || !isObject(root)) {
    return std::nullopt;
  }
  const auto [assets] = valuesOf<1>(root, {"assets"});
  if (releaseBody) {
    // The document holds its own copy of every text: once every item is known to fit, the body is
    // freed before the models are made. A body that does not fit is read again by the event reader,
    // which needs it.
    Asset probe;
    std::optional<RefusedItem> refused;
    const bool fits = readList(assets, [&](element item) {
      probe = {};
      return readAsset(item, probe, refused);
    });
    if (!fits) return std::nullopt;
    releaseBody();
  }
  AssetList list;
  const bool read = readModels(assets, readAsset, list.assets, list.refused);
  if (!read) return std::nullopt;
  return list;
}

}  // namespace tessary::Api::Assets::Models
