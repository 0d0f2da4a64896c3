#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/body_chunk.h"

namespace tessary::platform::http {

// The default bound on an answer body that is kept whole: far above any real answer of the
// services (a long asset list is a few megabytes), low enough that a broken or hostile server
// cannot make the app hold gigabytes.
inline constexpr std::size_t kAnswerBodyLimit = 256 * 1024 * 1024;

struct HttpHeader {
  std::string name;
  std::string value;

  bool operator==(const HttpHeader&) const = default;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Sent as given, in this order. Nothing else is added: no "Accept", "User-Agent" or "Expect".
  std::vector<HttpHeader> headers;
  // The body, sent as these chunks back to back. They belong to the caller and must outlive the
  // call; a file goes as a source read while it is sent, so an upload is never held in memory.
  std::vector<BodyChunk> body;
  // How long the transfer may stall: no connection within it, or no byte sent or received for
  // that long, ends the transfer. One that keeps moving bytes is never cut, however slow it is or
  // however long it takes.
  std::chrono::seconds stallTimeout{60};
  // When false, a redirect is not followed: its own answer is the response. A request that sends
  // a body (any body, or POST or PUT) never follows one, and a redirect that leaves https for
  // plain http or plain http for another host is not followed either (see redirect_rule.h).
  bool followRedirects = true;
  // The most bytes of an answer body that send() keeps; a larger answer fails with
  // AnswerTooLargeError as soon as its length announces it or its bytes pass the bound. receive()
  // streams a successful body and is not bounded by it.
  std::size_t answerBodyLimit = kAnswerBodyLimit;

  std::uint64_t bodySize() const {
    std::uint64_t size = 0;
    for (const auto& chunk : body) size += chunkSize(chunk);
    return size;
  }
};

struct HttpResponse {
  long statusCode = 0;
  std::string body;
};

}  // namespace tessary::platform::http
