#include "tests/support/loopback_receiver.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>

#include "tests/support/wait_for.h"

namespace tessary::test {
namespace {

std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

std::string LoopbackReceiver::Request::header(const std::string& name) const {
  // Names were lowercased when stored, so the asked name is lowercased too: "Content-Type" finds
  // "content-type".
  const auto found = headers.find(lowercase(name));
  return found == headers.end() ? std::string() : found->second;
}

LoopbackReceiver::LoopbackReceiver(int port) : server_(std::make_unique<httplib::Server>()) {
  server_->Post(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    Request kept{request.path, request.get_header_value("Content-Type"), {}, request.body};
    for (const auto& [name, value] : request.headers) kept.headers.emplace(lowercase(name), value);
    requests_.push_back(std::move(kept));
    response.status = status_;
    if (!answerBody_.empty()) response.set_content(answerBody_, "text/plain");
    changed_.notify_all();
  });
  // Port 0 lets the server pick a free port; a given port that cannot be bound leaves port_ at -1.
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else if (server_->bind_to_port("127.0.0.1", port)) {
    port_ = port;
  }
  // After a failed bind no thread starts, running() stays false and the destructor has nothing to
  // join.
  if (port_ <= 0) return;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only takes effect once the server runs.
  running_ = waitFor([this] { return server_->is_running(); });
}

LoopbackReceiver::~LoopbackReceiver() {
  // Without a listening thread there is no server to stop.
  if (!thread_.joinable()) return;
  server_->stop();
  thread_.join();
}

void LoopbackReceiver::answerWith(int status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

void LoopbackReceiver::answerBodyWith(std::string body) {
  std::lock_guard lock(mutex_);
  answerBody_ = std::move(body);
}

bool LoopbackReceiver::awaitRequests(std::size_t count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kGenerousTimeout, [&] { return requests_.size() >= count; });
}

std::vector<LoopbackReceiver::Request> LoopbackReceiver::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace tessary::test
