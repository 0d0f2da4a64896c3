#include "api/decoder.h"

namespace tessary::Api {

Decoder makeDecoder() { return Decoder(); }

const Decoder& decoder() {
  static const Decoder shared = makeDecoder();
  return shared;
}

}  // namespace tessary::Api
