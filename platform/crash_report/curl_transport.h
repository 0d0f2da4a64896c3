#pragma once

#include <chrono>

#include "platform/crash_report/transport.h"
#include "platform/http/curl_http_client.h"

namespace tessary::platform::crash_report {

struct CurlTransportOptions {
  // No connection within this, or fewer than one byte a second over it, gives a transfer up; there
  // is no bound on the whole transfer, so a large attachment on a slow but live link still goes.
  std::chrono::seconds stallTimeout{30};
};

// Sends over the libcurl HTTP client: http and https only, no redirect followed. Safe to use from
// several threads.
class CurlTransport final : public Transport {
 public:
  explicit CurlTransport(CurlTransportOptions options = {});

  // False, without throwing, when the transfer fails or the answer is not 2xx.
  bool send(const std::string& url, const HttpHeaders& headers, const std::string& body) override;
  void cancel() noexcept override;

 private:
  CurlTransportOptions options_;
  http::CurlHttpClient client_;
};

}  // namespace tessary::platform::crash_report
