#include "platform/analytics/curl_json_poster.h"

#include <string_view>

namespace tessary::platform::analytics {

void CurlJsonPoster::cancel() noexcept { client_.cancel(); }

bool CurlJsonPoster::post(const std::string& url, const std::string& body) {
  try {
    http::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = {body};
    request.stallTimeout = kStallTimeout;
    request.followRedirects = false;
    // The answer is not needed: a successful one is dropped as it arrives.
    const auto status = client_.receive(request, [](std::string_view) {}).statusCode;
    return status >= 200 && status < 300;
  } catch (...) {
    return false;
  }
}

}  // namespace tessary::platform::analytics
