#include "platform/crash_report/dsn.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>

namespace tessary::platform::crash_report {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// The part as the URL spells it; nullopt when the URL has none.
std::optional<std::string> urlPart(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string text(value);
  curl_free(value);
  return text;
}

bool isDecimal(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<Dsn> Dsn::parse(std::string_view text) {
  // libcurl's URL parser splits the text; what it tolerates beyond this form is rejected below.
  UrlHandle url(curl_url());
  if (!url) return std::nullopt;
  const std::string owned(text);
  if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) return std::nullopt;

  Dsn dsn;
  dsn.text = owned;
  dsn.scheme = urlPart(url.get(), CURLUPART_SCHEME).value_or("");
  if (dsn.scheme != "http" && dsn.scheme != "https") return std::nullopt;
  // libcurl accepts "http:/host"; the DSN form has the two slashes.
  if (owned.size() <= dsn.scheme.size() + 3 || owned.compare(dsn.scheme.size(), 3, "://") != 0)
    return std::nullopt;

  dsn.publicKey = urlPart(url.get(), CURLUPART_USER).value_or("");
  if (dsn.publicKey.empty()) return std::nullopt;
  dsn.secretKey = urlPart(url.get(), CURLUPART_PASSWORD);
  if (dsn.secretKey && dsn.secretKey->empty()) return std::nullopt;

  dsn.host = urlPart(url.get(), CURLUPART_HOST).value_or("");
  if (dsn.host.empty()) return std::nullopt;
  if (const auto port = urlPart(url.get(), CURLUPART_PORT)) {
    std::uint16_t number = 0;
    const auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), number);
    if (error != std::errc() || end != port->data() + port->size() || number == 0)
      return std::nullopt;
    dsn.port = number;
  }

  if (urlPart(url.get(), CURLUPART_QUERY) || urlPart(url.get(), CURLUPART_FRAGMENT))
    return std::nullopt;

  const std::string path = urlPart(url.get(), CURLUPART_PATH).value_or("/");
  const auto lastSlash = path.rfind('/');
  if (lastSlash == std::string::npos) return std::nullopt;
  dsn.projectId = path.substr(lastSlash + 1);
  if (!isDecimal(dsn.projectId)) return std::nullopt;
  dsn.pathPrefix = path.substr(0, lastSlash);
  if (dsn.pathPrefix.ends_with('/')) return std::nullopt;  // an empty segment, as in "//1"
  return dsn;
}

std::string Dsn::envelopeUrl() const {
  std::string url = scheme + "://" + host;
  if (port) url += ":" + std::to_string(*port);
  url += pathPrefix + "/api/" + projectId + "/envelope/";
  return url;
}

}  // namespace tessary::platform::crash_report
