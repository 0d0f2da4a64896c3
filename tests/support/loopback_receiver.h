#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace tessary::test {

// Takes every POST on 127.0.0.1, as a service's ingestion endpoint would, keeps it and answers it
// with a chosen status: for clients whose requests a test reads back.
class LoopbackReceiver {
 public:
  struct Request {
    std::string path;
    std::string contentType;
    // Every header, by its name in lowercase.
    std::map<std::string, std::string> headers;
    std::string body;

    // The value of the header `name` (any case); empty when it was not sent.
    std::string header(const std::string& name) const;
  };

  // On a free port, or on `port` when given.
  explicit LoopbackReceiver(int port = 0);
  ~LoopbackReceiver();
  LoopbackReceiver(const LoopbackReceiver&) = delete;
  LoopbackReceiver& operator=(const LoopbackReceiver&) = delete;

  bool running() const { return running_; }
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The status of every answer from now on; 200 until changed.
  void answerWith(int status);
  // The text/plain body of every answer from now on; empty until changed.
  void answerBodyWith(std::string body);
  // Waits, with a generous timeout, until at least `count` requests arrived.
  bool awaitRequests(std::size_t count);
  std::vector<Request> requests();

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = -1;
  bool running_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  int status_ = 200;
  std::string answerBody_;
  std::vector<Request> requests_;
};

}  // namespace tessary::test
