#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "accounts/url_query.h"
#include "platform/http/http_client.h"

namespace tessary::test {

// Stands in for the identity provider's token endpoint: records each request with its form and
// answers from a queue (a 500 once the queue is empty). Requests can be held until released.
class FakeTokenEndpoint final : public platform::http::HttpClient {
 public:
  struct Received {
    std::string method;
    std::string url;
    std::vector<platform::http::HttpHeader> headers;
    std::map<std::string, std::string> form;
    bool followRedirects = true;
  };

  void answerTokens(const std::string& accessToken, std::chrono::seconds expiresIn,
                    const std::optional<std::string>& refreshToken = std::nullopt) {
    nlohmann::json body = {{"access_token", accessToken}, {"token_type", "Bearer"}, {"expires_in", expiresIn.count()}};
    if (refreshToken) body["refresh_token"] = *refreshToken;
    answer(200, body.dump());
  }
  void answerError(long status, const std::string& error, const std::string& description) {
    answer(status, nlohmann::json{{"error", error}, {"error_description", description}}.dump());
  }
  void answer(long status, std::string body) {
    std::lock_guard lock(mutex_);
    answers_.push_back({status, std::move(body)});
  }

  // Requests wait from now on until release().
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    released_.notify_all();
  }

  std::vector<Received> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

  platform::http::HttpResponse send(const platform::http::HttpRequest& request) override {
    const std::string body = platform::http::bodyBytes(request.body);
    std::unique_lock lock(mutex_);
    received_.push_back(
        {request.method, request.url, request.headers, identity::decodeQuery(body), request.followRedirects});
    released_.wait(lock, [&] { return !held_; });
    if (answers_.empty()) return {500, R"({"error":"server_error"})"};
    auto next = answers_.front();
    answers_.pop_front();
    return next;
  }
  platform::http::HttpResponse receive(const platform::http::HttpRequest&, const BodySink&) override {
    throw std::logic_error("the token endpoint is never read as a download");
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  std::deque<platform::http::HttpResponse> answers_;
  std::vector<Received> received_;
};

}  // namespace tessary::test
