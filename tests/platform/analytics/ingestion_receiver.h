#pragma once

#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace tessary::platform::analytics::test {

// Takes every POST on 127.0.0.1, as the analytics service's ingestion API would, and keeps it.
class IngestionReceiver {
 public:
  struct Request {
    std::string path;
    std::string contentType;
    // The body as JSON; discarded when it was not JSON.
    nlohmann::json body;
  };

  // On a free port, or on `port` when given.
  explicit IngestionReceiver(int port = 0);
  ~IngestionReceiver();
  IngestionReceiver(const IngestionReceiver&) = delete;
  IngestionReceiver& operator=(const IngestionReceiver&) = delete;

  bool running() const { return running_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void answerWith(int status);
  // Waits, with a generous timeout, until at least `count` requests arrived.
  bool awaitRequests(std::size_t count);
  std::vector<Request> requests();
  // The records of every request to `path`, in the order they arrived.
  std::vector<nlohmann::json> recordsSentTo(const std::string& path);

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
  bool running_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  int status_ = 200;
  std::vector<Request> requests_;
};

}  // namespace tessary::platform::analytics::test
