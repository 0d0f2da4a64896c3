#pragma once

#include <cstddef>
#include <exception>
#include <string>

namespace tessary::Api {

// The API client's own failures. Callers tell the cases apart by errorCase() and, for a failed
// request, by statusCode(); there is deliberately no equality.
class ApiError : public std::exception {
 public:
  enum class Case { requestFailed, invalidUrl, fileIsTooLarge };

  // The service answered with a status above 299.
  static ApiError requestFailed(long statusCode);
  // The answer, with `statusCode`, was larger than the `limit` bytes the client takes; a failed
  // request like a failure status, with its own text.
  static ApiError answerTooLarge(long statusCode, std::size_t limit);
  // An address that does not parse as a URL.
  static ApiError invalidUrl();
  // A file over the upload limit.
  static ApiError fileIsTooLarge();

  Case errorCase() const { return case_; }
  // The HTTP status of requestFailed; 0 for the other cases.
  long statusCode() const { return statusCode_; }

  // The case's text, e.g. "The request failed with status code 500".
  const std::string& errorDescription() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  ApiError(Case errorCase, long statusCode, std::string description);

  Case case_;
  long statusCode_;
  std::string description_;
};

}  // namespace tessary::Api
