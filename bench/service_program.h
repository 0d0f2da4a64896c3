#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace httplib {
class Client;
}

namespace tessary::bench {

// tessary-devservice as a child process, serving on a free loopback port until this ends, and
// knowing the bench user by the bench token. Its buffers and threads are not the measuring process's,
// so a benchmark that measures the client's memory talks to it rather than to an in-process service.
class ServiceProgram {
 public:
  explicit ServiceProgram(const std::string& program);
  ~ServiceProgram();
  ServiceProgram(const ServiceProgram&) = delete;
  ServiceProgram& operator=(const ServiceProgram&) = delete;

  // As it printed it: "http://127.0.0.1:<port>".
  const std::string& baseUrl() const { return baseUrl_; }

  // A scrap of the bench user, through the service's control API (one kept connection).
  void seedScrap(const std::string& filepath, const std::string& content);

 private:
  pid_t pid_ = -1;
  std::string baseUrl_;
  std::unique_ptr<httplib::Client> control_;
};

}  // namespace tessary::bench
