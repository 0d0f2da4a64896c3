#include "platform/http/path_segment.h"

#include <curl/curl.h>

#include <climits>
#include <memory>
#include <stdexcept>

namespace tessary::platform::http {

std::string percentEncodePathSegment(std::string_view text) {
  // Dots are unreserved and stay as they are, which would leave these two as dot segments.
  if (text == ".") return "%2E";
  if (text == "..") return "%2E%2E";
  if (text.size() > static_cast<std::size_t>(INT_MAX)) throw std::length_error("path segment too long");
  // libcurl escapes every byte but letters, digits, "-", ".", "_" and "~".
  std::unique_ptr<char, decltype(&curl_free)> escaped(
      curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())), &curl_free);
  if (!escaped) throw std::bad_alloc();
  return std::string(escaped.get());
}

}  // namespace tessary::platform::http
