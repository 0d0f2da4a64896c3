#pragma once

#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "api/refused_item.h"

namespace tessary::Api {

// Reads the API's response bodies into models. Keys are the models' field names exactly; dates are
// read in the API's format (api_date.h) by the models' readers. Immutable, so one instance serves
// every thread at once.
class Decoder {
 public:
  // Throws a nlohmann::json exception when the body is not JSON or does not fit the model.
  // A model that offers `readStreamed(body, std::type_identity<Model>)` (found by argument lookup)
  // is read with it instead of through a document: the large lists.
  // A list's items whose names do not fit a file system are left out of it, each with one log line.
  template <typename Model>
  Model decode(std::string_view body) const {
    Model model = read<Model>(body);
    if constexpr (requires { model.refused; }) {
      for (const auto& item : model.refused) logRefused(item);
    }
    return model;
  }

 private:
  template <typename Model>
  static Model read(std::string_view body) {
    if constexpr (requires { readStreamed(body, std::type_identity<Model>{}); }) {
      return readStreamed(body, std::type_identity<Model>{});
    } else {
      return nlohmann::json::parse(body).get<Model>();
    }
  }
};

Decoder makeDecoder();

// The decoder every endpoint shares, made on first use.
const Decoder& decoder();

}  // namespace tessary::Api
