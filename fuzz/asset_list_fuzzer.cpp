// An asset list as the server sends it (scraps, a project's assets). The list is read by a streaming
// reader that promises exactly the document reader's result: the same list, or an exception of the
// same class with the same text. A list either reader accepts round-trips, and each asset's path is
// refused or stays in the sync folder.
#include "api/asset.h"
#include "api/asset_list_reader.h"
#include "fuzz/asset_paths.h"
#include "fuzz/model_round_trip.h"

using tessary::Api::Assets::Models::AssetList;
namespace fuzz = tessary::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const auto body = fuzz::asText(data, size);
  const auto streamed =
      fuzz::decodeWith<AssetList>([&] { return tessary::Api::Assets::Models::readAssetList(body); });
  const auto document = fuzz::decodeWith<AssetList>([&] { return nlohmann::json::parse(body).get<AssetList>(); });

  if (streamed.failureText != document.failureText)
    std::fprintf(stderr, "streamed: %s\ndocument: %s\n", streamed.failureText.c_str(), document.failureText.c_str());
  FUZZ_CHECK(streamed.model.has_value() == document.model.has_value());
  FUZZ_CHECK(streamed.failureClass == document.failureClass);
  FUZZ_CHECK(streamed.failureText == document.failureText);
  if (!streamed.model) return 0;
  FUZZ_CHECK(*streamed.model == *document.model);

  fuzz::checkRoundTrip(*streamed.model);
  for (const auto& asset : streamed.model->assets) fuzz::checkAssetPlacement(asset, "Project");
  return 0;
}
