#pragma once

#include <stdexcept>
#include <string>

namespace tessary::platform::http {

// The transfer got no complete answer: no connection, a stall past the request's bound, a cut
// body, an unsupported scheme. `code` is libcurl's result code.
class TransportError : public std::runtime_error {
 public:
  TransportError(int code, const std::string& description)
      : std::runtime_error(description), code_(code) {}

  int code() const { return code_; }

 private:
  int code_;
};

}  // namespace tessary::platform::http
