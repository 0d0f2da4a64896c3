// The signed-in user's profile and storage counters, and the supported app versions, as the server
// sends them: the decoder refuses each with a nlohmann::json exception or gives a model that
// round-trips.
#include "api/me.h"
#include "api/support.h"
#include "fuzz/model_round_trip.h"

namespace fuzz = tessary::fuzz;
namespace Users = tessary::Api::Users::Models;
namespace NativeSupport = tessary::Api::NativeSupport::Models;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const auto body = fuzz::asText(data, size);
  if (const auto me = fuzz::decodeAndCheck<Users::Me>(body)) (void)me->assetStorageLimit();
  fuzz::decodeAndCheck<Users::Counters>(body);
  fuzz::decodeAndCheck<NativeSupport::Support>(body);
  return 0;
}
