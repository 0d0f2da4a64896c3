#pragma once

#include <atomic>
#include <chrono>
#include <string>

namespace tessary::platform::analytics {

// POSTs JSON bodies over libcurl, http and https only, one easy handle per transfer.
class CurlJsonPoster {
 public:
  CurlJsonPoster();

  // True when the server answered with a 2xx status; false, without throwing, otherwise. Blocks for
  // the transfer. A stalled transfer is given up by stall bounds, never by a bound on its length.
  bool post(const std::string& url, const std::string& body);
  // Ends a transfer in flight soon and makes later posts fail at once.
  void cancel() noexcept;

 private:
  static constexpr std::chrono::seconds kConnectTimeout{10};
  // Slower than one byte a second for this long counts as stalled.
  static constexpr std::chrono::seconds kLowSpeedTime{30};

  std::atomic<bool> cancelled_ = false;
};

}  // namespace tessary::platform::analytics
