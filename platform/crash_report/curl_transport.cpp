#include "platform/crash_report/curl_transport.h"

#include <string_view>

namespace tessary::platform::crash_report {

CurlTransport::CurlTransport(CurlTransportOptions options) : options_(options) {}

void CurlTransport::cancel() noexcept { client_.cancel(); }

bool CurlTransport::send(const std::string& url, const HttpHeaders& headers,
                         const std::string& body) {
  try {
    http::HttpRequest request;
    request.method = "POST";
    request.url = url;
    for (const auto& [name, value] : headers) request.headers.push_back({name, value});
    request.body = {body};
    request.stallTimeout = options_.stallTimeout;
    // A redirected POST may turn into a GET whose 2xx would pass for a delivered envelope.
    request.followRedirects = false;
    // The service's answer is not needed: a successful one is dropped as it arrives.
    const auto status = client_.receive(request, [](std::string_view) {}).statusCode;
    return status >= 200 && status < 300;
  } catch (...) {
    return false;
  }
}

}  // namespace tessary::platform::crash_report
