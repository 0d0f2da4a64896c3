#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessary::platform::crash_report {

// Where a crash-report project takes its events, and the key that identifies the client to it:
//   {scheme}://{publicKey}[:{secretKey}]@{host}[:{port}][/path/prefix]/{projectId}
struct Dsn {
  std::string scheme;  // "http" or "https", lower case
  std::string publicKey;
  std::optional<std::string> secretKey;
  std::string host;  // an IPv6 address keeps its brackets
  std::optional<std::uint16_t> port;
  std::string pathPrefix;  // "" or "/some/prefix", never with a trailing slash
  std::string projectId;   // decimal digits
  std::string text;        // the text it was parsed from

  // Nullopt for text that is not such a URL: another scheme, no public key, an empty secret key,
  // port 0, no or a non-numeric project id, a query or a fragment.
  static std::optional<Dsn> parse(std::string_view text);

  // {scheme}://{host}[:{port}]{pathPrefix}/api/{projectId}/envelope/
  std::string envelopeUrl() const;
};

}  // namespace tessary::platform::crash_report
