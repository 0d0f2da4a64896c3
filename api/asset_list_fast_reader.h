#pragma once

#include <cstddef>
#include <functional>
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
//
// `readable`: how many bytes from body.data() may be read; when that leaves simdjson's padding after
// the body, the body is read where it lies rather than copied first. `releaseBody`, when given, is
// called once the document is read and every item is known to fit, before the models are made: the
// body is not needed after that. The answer is then never none.
std::optional<AssetList> readWellFormedAssetList(std::string_view body, std::size_t readable = 0,
                                                 const std::function<void()>& releaseBody = {});

}  // namespace tessary::Api::Assets::Models
