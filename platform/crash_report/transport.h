#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tessary::platform::crash_report {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Carries one envelope to the crash-report service.
class Transport {
 public:
  virtual ~Transport() = default;
  // POSTs `body` to `url` with the given headers; true when the service answered with a 2xx
  // status. Blocks for the transfer; a stalled transfer ends by the transport's own timeouts.
  virtual bool send(const std::string& url, const HttpHeaders& headers,
                    const std::string& body) = 0;
  // Ends a transfer in flight soon and makes later sends fail at once; for shutting down without
  // waiting out a stalled connection.
  virtual void cancel() noexcept {}
};

}  // namespace tessary::platform::crash_report
