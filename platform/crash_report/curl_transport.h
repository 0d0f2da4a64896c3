#pragma once

#include <atomic>
#include <chrono>

#include "platform/crash_report/transport.h"

namespace tessary::platform::crash_report {

struct CurlTransportOptions {
  std::chrono::milliseconds connectTimeout{std::chrono::seconds(10)};
  // A transfer slower than lowSpeedLimit bytes per second for lowSpeedTime is given up; there is
  // no bound on the whole transfer, so a large attachment on a slow but live link still goes.
  long lowSpeedLimit = 1;
  std::chrono::seconds lowSpeedTime{30};
};

// Sends over libcurl, http and https only, one easy handle per transfer. Safe to use from several
// threads.
class CurlTransport final : public Transport {
 public:
  explicit CurlTransport(CurlTransportOptions options = {});

  // False, without throwing, when the transfer fails or the answer is not 2xx.
  bool send(const std::string& url, const HttpHeaders& headers, const std::string& body) override;
  void cancel() noexcept override;

 private:
  CurlTransportOptions options_;
  std::atomic<bool> cancelled_ = false;
};

}  // namespace tessary::platform::crash_report
