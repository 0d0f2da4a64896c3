#pragma once

#include <string_view>

#include "api/asset.h"

namespace tessary::Api::Assets::Models {

// Reads an asset list body straight into the models, event by event, without building the JSON
// document first: a project of many thousand assets is listed on every pass. It accepts and refuses
// exactly what `nlohmann::json::parse(body).get<AssetList>()` does, with the same class of
// exception (a well-formed body is read with simdjson, asset_list_fast_reader.h; any other with
// nlohmann's event interface): a body that is not JSON fails with its parse error before any other; a later duplicate
// key replaces an earlier one; of several faults, the one the document reader meets first is thrown.
AssetList readAssetList(std::string_view body);

// The same for a body handed over: read where it lies when the string has room for simdjson's
// padding after it, and freed once the document is read and known to fit the model, before the
// models are made, so that the body and all the models are never held at once.
AssetList readTakenAssetList(std::string&& body);

}  // namespace tessary::Api::Assets::Models
