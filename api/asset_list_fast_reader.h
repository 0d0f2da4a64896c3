#pragma once

#include <optional>
#include <string_view>

#include "api/asset.h"

namespace tessary::Api::Assets::Models {

// Reads an asset list body with simdjson, several times faster than nlohmann's event reader: every
// pass lists each project's assets, and at 100,000 files decoding was the client's largest share of
// the server calls. It reads only bodies that are valid JSON and fit the model whole, and gives for
// them exactly what the document reader gives; it declines (none) any other body, and any body with a
// "\u" escape (whose surrogate rules the two parsers need not share), so that the caller reads those
// with the event reader and throws the document reader's own exception.
std::optional<AssetList> readWellFormedAssetList(std::string_view body);

}  // namespace tessary::Api::Assets::Models
