#include "platform/analytics/ingestion_records.h"

#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace tessary::platform::analytics {

std::string Identity::distinctId() const {
  return userId ? *userId : "$device:" + deviceId;
}

std::string newDeviceId() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    throw std::runtime_error("no random bytes for a device id");
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kHex[bytes[i] >> 4];
    id += kHex[bytes[i] & 0x0f];
  }
  return id;
}

nlohmann::json trackRecord(std::string_view token, const Identity& identity, const std::string& event,
                           const Properties& properties, std::chrono::system_clock::time_point time) {
  nlohmann::json fields(properties);
  fields["token"] = token;
  fields["distinct_id"] = identity.distinctId();
  fields["$device_id"] = identity.deviceId;
  if (identity.userId) {
    fields["$user_id"] = *identity.userId;
  } else {
    fields.erase("$user_id");
  }
  fields["time"] =
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  return {{"event", event}, {"properties", std::move(fields)}};
}

nlohmann::json peopleSetRecord(std::string_view token, const Identity& identity,
                               const Properties& properties) {
  return {{"$token", token}, {"$distinct_id", identity.distinctId()}, {"$set", properties}};
}

}  // namespace tessary::platform::analytics
