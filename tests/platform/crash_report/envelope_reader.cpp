#include "tests/platform/crash_report/envelope_reader.h"

#include <stdexcept>

namespace tessary::test {
namespace {

std::string_view takeLine(std::string_view bytes, std::size_t& position) {
  const auto end = bytes.find('\n', position);
  if (end == std::string_view::npos) throw std::runtime_error("a header line without its newline");
  const std::string_view line = bytes.substr(position, end - position);
  position = end + 1;
  return line;
}

}  // namespace

nlohmann::json ReadEnvelope::event() const {
  const auto events = itemsOfType("event");
  if (events.size() != 1) throw std::runtime_error("not exactly one event item");
  return nlohmann::json::parse(events.front().payload);
}

std::vector<EnvelopeItem> ReadEnvelope::itemsOfType(std::string_view type) const {
  std::vector<EnvelopeItem> found;
  for (const EnvelopeItem& item : items)
    if (item.header.value("type", "") == type) found.push_back(item);
  return found;
}

ReadEnvelope readEnvelope(std::string_view bytes) {
  ReadEnvelope envelope;
  std::size_t position = 0;
  envelope.header = nlohmann::json::parse(takeLine(bytes, position));
  while (position < bytes.size()) {
    EnvelopeItem item;
    item.header = nlohmann::json::parse(takeLine(bytes, position));
    const auto length = item.header.at("length").get<std::size_t>();
    if (bytes.size() - position < length + 1 || bytes[position + length] != '\n')
      throw std::runtime_error("an item payload that does not end where its length says");
    item.payload = std::string(bytes.substr(position, length));
    position += length + 1;
    envelope.items.push_back(std::move(item));
  }
  return envelope;
}

}  // namespace tessary::test
