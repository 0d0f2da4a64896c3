#pragma once

#include <cstddef>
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

// The answer's body is larger than the request's answerBodyLimit; it was refused before it was read
// whole. `statusCode` is the answer's status.
class AnswerTooLargeError : public TransportError {
 public:
  AnswerTooLargeError(int code, long statusCode, std::size_t limit)
      : TransportError(code, "The answer (status " + std::to_string(statusCode) + ") is larger than " +
                                 std::to_string(limit) + " bytes"),
        statusCode_(statusCode),
        limit_(limit) {}

  long statusCode() const { return statusCode_; }
  std::size_t limit() const { return limit_; }

 private:
  long statusCode_;
  std::size_t limit_;
};

}  // namespace tessary::platform::http
