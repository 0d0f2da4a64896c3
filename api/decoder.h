#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace tessary::Api {

// Reads the API's response bodies into models. Keys are the models' field names exactly; dates are
// read in the API's format (api_date.h) by the models' readers. Immutable, so one instance serves
// every thread at once.
class Decoder {
 public:
  // Throws a nlohmann::json exception when the body is not JSON or does not fit the model.
  template <typename Model>
  Model decode(std::string_view body) const {
    return nlohmann::json::parse(body).get<Model>();
  }
};

Decoder makeDecoder();

// The decoder every endpoint shares, made on first use.
const Decoder& decoder();

}  // namespace tessary::Api
