#pragma once

#include <stdexcept>
#include <string>

namespace tessary::devservice {

// A request the service refuses, with the HTTP status it answers.
class ServiceError : public std::runtime_error {
 public:
  ServiceError(int status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

}  // namespace tessary::devservice
