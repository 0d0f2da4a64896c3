#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessary {

// A JSON array field whose null items are dropped while it is read. The server sends such arrays
// (tags, files, projects, features) and a null among them must not fail the whole model.
template <typename Element>
struct ListByRemovingNullItems {
  std::vector<Element> elements;

  ListByRemovingNullItems() = default;
  ListByRemovingNullItems(std::vector<Element> items) : elements(std::move(items)) {}

  bool operator==(const ListByRemovingNullItems&) const = default;

  // One decoded item: absent when the JSON item was null.
  struct ElementWrapper {
    std::optional<Element> element;

    static ElementWrapper decode(const nlohmann::json& item) {
      if (item.is_null()) return {};
      return {item.template get<Element>()};
    }
  };
};

// Fails with the decoder's error when the value is not an array or a non-null item does not decode.
template <typename Element>
void from_json(const nlohmann::json& json, ListByRemovingNullItems<Element>& list) {
  if (!json.is_array())
    throw nlohmann::json::type_error::create(302, "type must be array, but is " + std::string(json.type_name()),
                                             &json);
  std::vector<Element> elements;
  elements.reserve(json.size());
  for (const auto& item : json) {
    auto wrapper = ListByRemovingNullItems<Element>::ElementWrapper::decode(item);
    if (wrapper.element) elements.push_back(std::move(*wrapper.element));
  }
  list.elements = std::move(elements);
}

// An element that cannot be written is left out; the others are still written.
template <typename Element>
void to_json(nlohmann::json& json, const ListByRemovingNullItems<Element>& list) {
  json = nlohmann::json::array();
  for (const auto& element : list.elements) {
    try {
      json.push_back(nlohmann::json(element));
    } catch (const nlohmann::json::exception&) {
    }
  }
}

}  // namespace tessary
