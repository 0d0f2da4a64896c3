#pragma once

#include <simdjson.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Reading a model's fields out of a simdjson document with the document reader's rules; shared by
// the fast readers of the asset and project lists.
namespace tessary::Api::SimdjsonFields {

using simdjson::dom::element;

// The value under each of `keys` in an object; of duplicate keys the last counts, as in the
// document reader. An absent key leaves its value out.
template <std::size_t N>
std::array<std::optional<element>, N> valuesOf(element value, const std::array<std::string_view, N>& keys) {
  std::array<std::optional<element>, N> values;
  simdjson::dom::object object;
  if (value.get(object) != simdjson::SUCCESS) return values;
  for (const auto field : object) {
    for (std::size_t index = 0; index < N; ++index) {
      if (field.key == keys[index]) values[index] = field.value;
    }
  }
  return values;
}

inline bool readText(const std::optional<element>& value, std::string& target) {
  std::string_view text;
  if (!value || value->get(text) != simdjson::SUCCESS) return false;
  target.assign(text);
  return true;
}

// A required array; `read` takes each item that is not null and answers whether it fits.
template <typename ReadItem>
bool readList(const std::optional<element>& value, ReadItem read) {
  simdjson::dom::array array;
  if (!value || value->get(array) != simdjson::SUCCESS) return false;
  for (const auto item : array) {
    if (item.is_null()) continue;
    if (!read(item)) return false;
  }
  return true;
}

// The models of a required list: `read(item, model, refused)` reads each item that is not null and
// answers whether it fits; an item it notes as refused goes to `refusedItems` instead of `models`.
template <typename Model, typename Refused, typename ReadModel>
bool readModels(const std::optional<element>& value, ReadModel read, std::vector<Model>& models,
                std::vector<Refused>& refusedItems) {
  if (simdjson::dom::array array; value && value->get(array) == simdjson::SUCCESS) models.reserve(array.size());
  return readList(value, [&](element item) {
    Model model;
    std::optional<Refused> refused;
    if (!read(item, model, refused)) return false;
    if (refused) {
      refusedItems.push_back(std::move(*refused));
    } else {
      models.push_back(std::move(model));
    }
    return true;
  });
}

}  // namespace tessary::Api::SimdjsonFields
