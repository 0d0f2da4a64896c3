#include "platform/crash_report/envelope.h"

#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "foundation/log_value_cut.h"

namespace tessary::platform::crash_report {
namespace {

using Json = nlohmann::ordered_json;

std::string dump(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json breadcrumbJson(const Breadcrumb& breadcrumb, std::chrono::system_clock::time_point fallback) {
  return Json{{"timestamp", formatTimestamp(breadcrumb.timestamp.value_or(fallback))},
              {"level", levelName(breadcrumb.level)},
              {"message", cutLogValue(breadcrumb.message)},
              {"category", cutLogValue(breadcrumb.category)}};
}

// The event without its breadcrumbs; an empty list holds their place.
Json eventJson(const EventRecord& record, bool withContexts, bool withTags) {
  const Event& event = record.event;
  Json json{{"event_id", record.eventId},
            {"timestamp", formatTimestamp(record.timestamp)},
            {"platform", "native"},
            {"level", levelName(event.level)},
            {"message", {{"formatted", cutLogValue(event.message)}}},
            {"environment", record.environment},
            {"release", record.release},
            {"tags", Json::object()}};
  if (withTags) {
    for (const auto& [name, value] : event.tags) json["tags"][cutLogValue(name)] = cutLogValue(value);
  }
  if (event.userId) json["user"] = {{"id", cutLogValue(*event.userId)}};
  if (withContexts && !event.contexts.empty()) {
    Json contexts = Json::object();
    for (const auto& [name, entries] : event.contexts) {
      Json context = Json::object();
      for (const auto& [key, value] : entries) context[cutLogValue(key)] = cutLogValue(value);
      contexts[cutLogValue(name)] = std::move(context);
    }
    json["contexts"] = std::move(contexts);
  }
  json["breadcrumbs"] = {{"values", Json::array()}};
  return json;
}

// The event's JSON text within `budget` bytes: the newest breadcrumbs that fit, in their order, and
// the contexts and the tags only while the event without breadcrumbs fits.
std::string boundedEventPayload(const EventRecord& record, std::size_t budget) {
  Json json = eventJson(record, true, true);
  std::string bare = dump(json);
  if (bare.size() > budget) {
    json = eventJson(record, false, true);
    bare = dump(json);
  }
  if (bare.size() > budget) {
    json = eventJson(record, false, false);
    bare = dump(json);
  }
  // Each breadcrumb adds its own text and, but for the first, a comma.
  std::size_t size = bare.size();
  std::vector<Json> kept;
  for (auto it = record.breadcrumbs.rbegin(); it != record.breadcrumbs.rend(); ++it) {
    Json breadcrumb = breadcrumbJson(*it, record.timestamp);
    const std::size_t added = dump(breadcrumb).size() + (kept.empty() ? 0 : 1);
    if (size + added > budget) break;
    size += added;
    kept.push_back(std::move(breadcrumb));
  }
  Json& values = json["breadcrumbs"]["values"];
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) values.push_back(std::move(*it));
  return dump(json);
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
  // Room for the item's header line: its type and the payload's length.
  const std::string payload = boundedEventPayload(record, kMaxEventItemBytes - 64);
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
