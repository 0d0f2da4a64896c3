#pragma once

#include <httplib.h>

#include <mutex>
#include <vector>

#include "tools/devservice/dev_service.h"
#include "tools/devservice/received_part.h"

namespace tessary::devservice {

// What crossed the wire, for tests to check.
class RequestLog {
 public:
  // `parts`: those of a multipart body, whose contents are not in `request`.
  void record(const httplib::Request& request, const ReceivedParts& parts);
  std::vector<LoggedRequest> entries() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<LoggedRequest> entries_;
};

// The summary of one request that the log keeps.
LoggedRequest summarize(const httplib::Request& request, const ReceivedParts& parts);

}  // namespace tessary::devservice
