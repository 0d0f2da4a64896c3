#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http/http_client.h"
#include "platform/http/transport_error.h"

namespace tessary::test {

// An HttpClient that records what would have crossed the wire and answers from a queue (200 with
// an empty body once the queue is empty).
class FakeHttpClient : public platform::http::HttpClient {
 public:
  // A request as sent, with its body joined into one buffer.
  struct Sent {
    platform::http::HttpRequest request;
    std::string body;
  };

  void answer(long status, std::string body = {}) {
    std::lock_guard lock(mutex_);
    answers_.push_back({status, std::move(body), false});
  }
  void failTransfer() {
    std::lock_guard lock(mutex_);
    answers_.push_back({0, {}, true});
  }

  platform::http::HttpResponse send(const platform::http::HttpRequest& request) override {
    return next(request);
  }
  platform::http::HttpResponse receive(const platform::http::HttpRequest& request, const BodySink& sink) override {
    auto response = next(request);
    if (response.statusCode <= 299) {
      sink(response.body);
      response.body.clear();
    }
    return response;
  }

  std::vector<Sent> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  struct Answer {
    long status;
    std::string body;
    bool fails;
  };

  platform::http::HttpResponse next(const platform::http::HttpRequest& request) {
    std::lock_guard lock(mutex_);
    sent_.push_back({request, platform::http::bodyBytes(request.body)});
    sent_.back().request.body.clear();  // the views die with the caller's buffers
    if (answers_.empty()) return {200, {}};
    auto answer = std::move(answers_.front());
    answers_.pop_front();
    if (answer.fails) throw platform::http::TransportError(7, "Couldn't connect to server");
    return {answer.status, std::move(answer.body)};
  }

  mutable std::mutex mutex_;
  std::deque<Answer> answers_;
  std::vector<Sent> sent_;
};

}  // namespace tessary::test
