// One asset as the server sends it (the answer to an upload, a rename, a new version): the decoder
// refuses it with a nlohmann::json exception or gives a model that round-trips, and its path either
// is refused or stays in the sync folder.
#include "api/asset.h"
#include "fuzz/asset_paths.h"
#include "fuzz/model_round_trip.h"

using tessary::Api::Assets::Models::Asset;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const auto body = tessary::fuzz::asText(data, size);
  if (const auto asset = tessary::fuzz::decodeAndCheck<Asset>(body)) {
    tessary::fuzz::checkAssetPlacement(*asset, "Project");
    tessary::fuzz::checkAssetPlacement(*asset, "..");
  }
  return 0;
}
