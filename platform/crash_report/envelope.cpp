#include "platform/crash_report/envelope.h"

#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace tessary::platform::crash_report {
namespace {

using Json = nlohmann::ordered_json;

std::string dump(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json breadcrumbJson(const Breadcrumb& breadcrumb, std::chrono::system_clock::time_point fallback) {
  return Json{{"timestamp", formatTimestamp(breadcrumb.timestamp.value_or(fallback))},
              {"level", levelName(breadcrumb.level)},
              {"message", breadcrumb.message},
              {"category", breadcrumb.category}};
}

Json eventJson(const EventRecord& record) {
  const Event& event = record.event;
  Json json{{"event_id", record.eventId},
            {"timestamp", formatTimestamp(record.timestamp)},
            {"platform", "native"},
            {"level", levelName(event.level)},
            {"message", {{"formatted", event.message}}},
            {"environment", record.environment},
            {"release", record.release},
            {"tags", Json::object()}};
  for (const auto& [name, value] : event.tags) json["tags"][name] = value;
  if (event.userId) json["user"] = {{"id", *event.userId}};
  if (!event.contexts.empty()) {
    Json contexts = Json::object();
    for (const auto& [name, entries] : event.contexts) {
      Json context = Json::object();
      for (const auto& [key, value] : entries) context[key] = value;
      contexts[name] = std::move(context);
    }
    json["contexts"] = std::move(contexts);
  }
  Json breadcrumbs = Json::array();
  for (const Breadcrumb& breadcrumb : record.breadcrumbs)
    breadcrumbs.push_back(breadcrumbJson(breadcrumb, record.timestamp));
  json["breadcrumbs"] = {{"values", std::move(breadcrumbs)}};
  return json;
}

}  // namespace

std::string newEventId() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    throw std::runtime_error("no random bytes for an event id");
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(2 * bytes.size());
  for (unsigned char byte : bytes) {
    id += kHex[byte >> 4];
    id += kHex[byte & 0x0f];
  }
  return id;
}

std::string formatTimestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto milliseconds = floor<std::chrono::milliseconds>(time);
  const auto day = floor<days>(milliseconds);
  const year_month_day date{day};
  const hh_mm_ss clock{milliseconds - day};
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()),
                static_cast<int>(clock.subseconds().count()));
  return text.data();
}

std::string envelopeHeader(std::string_view eventId, const Dsn& dsn, std::string_view release,
                           std::chrono::system_clock::time_point sentAt) {
  const Json header{{"event_id", eventId},
                    {"dsn", dsn.text},
                    {"sent_at", formatTimestamp(sentAt)},
                    {"sdk", {{"name", "tessary"}, {"version", release}}}};
  return dump(header) + "\n";
}

std::string envelopeItems(const EventRecord& record) {
  const std::string payload = dump(eventJson(record));
  std::string items = dump(Json{{"type", "event"}, {"length", payload.size()}});
  items += "\n";
  items += payload;
  items += "\n";
  for (const Attachment& attachment : record.event.attachments) {
    items += dump(Json{{"type", "attachment"},
                       {"length", attachment.bytes.size()},
                       {"filename", attachment.filename},
                       {"content_type", attachment.contentType.empty() ? "application/octet-stream"
                                                                       : attachment.contentType}});
    items += "\n";
    items.append(attachment.bytes.begin(), attachment.bytes.end());
    items += "\n";
  }
  return items;
}

}  // namespace tessary::platform::crash_report
