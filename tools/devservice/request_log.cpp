#include "tools/devservice/request_log.h"

#include <strings.h>

namespace tessary::devservice {

std::optional<std::string> LoggedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return std::nullopt;
}

LoggedRequest summarize(const httplib::Request& request, const ReceivedParts& parts) {
  LoggedRequest entry;
  entry.method = request.method;
  entry.target = request.target;
  for (const auto& [key, value] : request.headers) {
    // The server adds these for itself; they did not cross the wire.
    if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" ||
        key == "LOCAL_PORT") {
      continue;
    }
    entry.headers.emplace_back(key, value);
  }
  if (request.is_multipart_form_data()) {
    // A multipart body is kept as its parts only.
    entry.bodySize = request.get_header_value<std::uint64_t>("Content-Length");
    for (const auto& [name, part] : parts) {
      entry.parts.push_back({part.name, part.filename, part.contentType, static_cast<std::size_t>(part.size),
                             part.filename.empty() ? part.text : std::string()});
    }
  } else {
    entry.bodySize = request.body.size();
    entry.bodyExcerpt = request.body.substr(0, LoggedRequest::kBodyExcerptLimit);
  }
  return entry;
}

void RequestLog::record(const httplib::Request& request, const ReceivedParts& parts) {
  LoggedRequest entry = summarize(request, parts);
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
}

std::vector<LoggedRequest> RequestLog::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

void RequestLog::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

}  // namespace tessary::devservice
