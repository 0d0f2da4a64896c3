#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

#include <nlohmann/json.hpp>

#include "api/decoder.h"
#include "fuzz/fuzz_check.h"

namespace tessary::fuzz {

// A decoder's answer to a body: the model, or the class and text of the nlohmann::json exception it
// threw (its documented failure). Any other exception leaves the fuzz target, which is a fault.
template <typename Model>
struct Decoded {
  std::optional<Model> model;
  std::string failureClass;
  std::string failureText;
};

template <typename Model, typename Read>
Decoded<Model> decodeWith(Read read) {
  Decoded<Model> decoded;
  try {
    decoded.model = read();
  } catch (const nlohmann::json::exception& error) {
    decoded.failureClass = typeid(error).name();
    decoded.failureText = error.what();
  }
  return decoded;
}

template <typename Model>
Decoded<Model> decode(std::string_view body) {
  return decodeWith<Model>([&] { return Api::decoder().decode<Model>(body); });
}

// A model the decoder accepted, written back as JSON, must decode to an equal model: what the
// client keeps of a server answer survives being written and read again.
template <typename Model>
void checkRoundTrip(const Model& model) {
  const std::string written = nlohmann::json(model).dump();
  const auto again = decode<Model>(written);
  if (!again.model) std::fprintf(stderr, "written back: %s\nrefused: %s\n", written.c_str(), again.failureText.c_str());
  FUZZ_CHECK(again.model.has_value());
  FUZZ_CHECK(*again.model == model);
}

// Decodes the body as `Model`: either the documented failure, or a model that round-trips.
template <typename Model>
std::optional<Model> decodeAndCheck(std::string_view body) {
  auto decoded = decode<Model>(body);
  if (decoded.model) checkRoundTrip(*decoded.model);
  return std::move(decoded.model);
}

}  // namespace tessary::fuzz
