#include "tests/platform/analytics/ingestion_receiver.h"

#include "tests/support/wait_for.h"

namespace tessary::platform::analytics::test {

IngestionReceiver::IngestionReceiver(int port) {
  server_.Post(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    requests_.push_back({request.path, request.get_header_value("Content-Type"),
                         nlohmann::json::parse(request.body, nullptr, false)});
    response.status = status_;
    // What the service answers when it took the batch.
    response.set_content("1", "text/plain");
    changed_.notify_all();
  });
  if (port == 0) {
    port_ = server_.bind_to_any_port("127.0.0.1");
  } else if (server_.bind_to_port("127.0.0.1", port)) {
    port_ = port;
  }
  if (port_ <= 0) return;
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() only takes effect once the server runs.
  running_ = tessary::test::waitFor([this] { return server_.is_running(); });
}

IngestionReceiver::~IngestionReceiver() {
  if (!thread_.joinable()) return;
  server_.stop();
  thread_.join();
}

void IngestionReceiver::answerWith(int status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

bool IngestionReceiver::awaitRequests(std::size_t count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, tessary::test::kGenerousTimeout,
                           [&] { return requests_.size() >= count; });
}

std::vector<IngestionReceiver::Request> IngestionReceiver::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<nlohmann::json> IngestionReceiver::recordsSentTo(const std::string& path) {
  std::vector<nlohmann::json> records;
  for (const auto& request : requests()) {
    if (request.path != path || !request.body.is_array()) continue;
    records.insert(records.end(), request.body.begin(), request.body.end());
  }
  return records;
}

}  // namespace tessary::platform::analytics::test
