#pragma once

#include <chrono>
#include <string>

#include "platform/http/curl_http_client.h"

namespace tessary::platform::analytics {

// POSTs JSON bodies over the libcurl HTTP client: http and https only, no redirect followed.
class CurlJsonPoster {
 public:
  // True when the server answered with a 2xx status; false, without throwing, otherwise. Blocks for
  // the transfer. A stalled transfer is given up by its stall bound, never by a bound on its length.
  bool post(const std::string& url, const std::string& body);
  // Ends a transfer in flight soon and makes later posts fail at once.
  void cancel() noexcept;

 private:
  // No connection within this, or slower than one byte a second for this long, counts as stalled.
  static constexpr std::chrono::seconds kStallTimeout{30};

  http::CurlHttpClient client_;
};

}  // namespace tessary::platform::analytics
