/*
 * Parses text into a Url through libcurl's URL API: the text is set on a fresh handle, then the
 * scheme, host and port are read back from it, and UrlHandleDeleter frees the handle on every
 * return from parse.
 */
#include "foundation/url.h"

#include <curl/curl.h>

#include <memory>

namespace tessary {
namespace {

struct UrlHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

// Copies the part libcurl allocates into a std::string and frees libcurl's buffer; no value when
// libcurl reports an error or returns nothing.
std::optional<std::string> part(CURLU* handle, CURLUPart which, unsigned int flags = 0) {
  char* value = nullptr;
  if (curl_url_get(handle, which, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string text(value);
  curl_free(value);
  return text;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  // libcurl's parser needs a terminated string; an embedded NUL can never be part of a URL.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string owned(text);
  UrlHandle handle(curl_url());
  if (!handle) return std::nullopt;
  if (curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = part(handle.get(), CURLUPART_SCHEME);
  auto host = part(handle.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  // A port libcurl cannot give becomes an empty string rather than refusing the text.
  auto port = part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  return Url(owned, std::move(*scheme), std::move(*host), port.value_or(""));
}

}  // namespace tessary
