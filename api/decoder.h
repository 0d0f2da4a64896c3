#pragma once

#include <string>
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
    if constexpr (requires { readStreamed(body, std::type_identity<Model>{}); }) {
      return noted(readStreamed(body, std::type_identity<Model>{}));
    } else {
      return noted(nlohmann::json::parse(body).get<Model>());
    }
  }

  // The same for a body the caller hands over. A streamed model that offers
  // `readStreamed(std::string&&, std::type_identity<Model>)` reads it where it lies (the string's
  // spare room lets simdjson read past its end) and frees it as soon as the model's parts no longer
  // need it: a list answer may be hundreds of megabytes.
  template <typename Model>
  Model decodeTaking(std::string&& body) const {
    if constexpr (requires { readStreamed(std::move(body), std::type_identity<Model>{}); }) {
      return noted(readStreamed(std::move(body), std::type_identity<Model>{}));
    } else {
      return decode<Model>(body);
    }
  }

 private:
  template <typename Model>
  static Model noted(Model model) {
    if constexpr (requires { model.refused; }) {
      for (const auto& item : model.refused) logRefused(item);
    }
    return model;
  }
};

Decoder makeDecoder();

// The decoder every endpoint shares, made on first use.
const Decoder& decoder();

}  // namespace tessary::Api
