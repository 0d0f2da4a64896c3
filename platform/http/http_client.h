#pragma once

#include <functional>
#include <string_view>

#include "platform/http/http_request.h"

namespace tessary::platform::http {

// Carries HTTP requests, http and https only. A request that sends a body follows no redirect;
// another follows one to https or to the same scheme and host (never from https to plain http),
// unless it says not to, and its Authorization header never goes to another origin.
// One call is one blocking transfer on the caller's thread; any number may run at once.
class HttpClient {
 public:
  // Takes the bytes of a successful answer as they arrive; may throw to end the transfer.
  using BodySink = std::function<void(std::string_view chunk)>;

  virtual ~HttpClient() = default;

  // The answer with its whole body, whatever its status. Throws TransportError when no complete
  // answer arrives, and AnswerTooLargeError (one of them) when the body is over the request's
  // answerBodyLimit.
  virtual HttpResponse send(const HttpRequest& request) = 0;

  // As send, but the body of an answer with a status up to 299 goes to `sink` chunk by chunk and
  // not into the response, so memory does not grow with its size; any other answer's body is kept
  // in the response, cut at kErrorBodyLimit bytes. An exception from the sink ends the transfer
  // and is rethrown.
  virtual HttpResponse receive(const HttpRequest& request, const BodySink& sink) = 0;

  static constexpr std::size_t kErrorBodyLimit = 1024 * 1024;
  // An answer body whose length the server announced is received into a string of that size with
  // room for this many bytes after it: a reader that reads past a text's end (simdjson) then takes
  // it as it is, rather than a copy of a body that may be hundreds of megabytes.
  static constexpr std::size_t kAnswerBodySlack = 64;
};

}  // namespace tessary::platform::http
