#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace tessary::test {

struct EnvelopeItem {
  nlohmann::json header;
  std::string payload;
};

struct ReadEnvelope {
  nlohmann::json header;
  std::vector<EnvelopeItem> items;

  // The event item's payload, parsed; throws when there is not exactly one event item.
  nlohmann::json event() const;
  std::vector<EnvelopeItem> itemsOfType(std::string_view type) const;
};

// Reads envelope bytes as the service does: a header line, then items framed by the `length` of
// their header line, each payload followed by "\n". Throws std::runtime_error when the framing
// does not hold.
ReadEnvelope readEnvelope(std::string_view bytes);

}  // namespace tessary::test
