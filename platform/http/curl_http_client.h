#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/http/http_client.h"

namespace tessary::platform::http {

class EasyHandlePool;

// HttpClient over libcurl: http and https only (redirects too), at most ten redirects, each followed
// by this class and not by libcurl. Connections stay open between transfers and are reused by the
// next request to the same origin, from whichever thread; requests may run at once from several
// threads. A transfer fails once no
// byte has moved either way for the request's stall timeout (also the bound on connecting); a
// slow one is never cut, and there is no bound on a whole transfer.
class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient();
  ~CurlHttpClient() override;

  HttpResponse send(const HttpRequest& request) override;
  HttpResponse receive(const HttpRequest& request, const BodySink& sink) override;

  // For shutting down without waiting out a stalled service: ends every transfer in flight within
  // about a second and makes every later one fail at once, before it connects. Either way the call
  // throws TransportError with libcurl's "aborted by callback" code. Cannot be undone.
  void cancel() noexcept;

 private:
  // One transfer, and where its answer redirects to.
  struct Exchange {
    HttpResponse response;
    std::optional<std::string> redirectTo;
  };

  HttpResponse perform(const HttpRequest& request, const BodySink* sink);
  Exchange performOnce(const HttpRequest& request, const BodySink* sink);

  std::unique_ptr<EasyHandlePool> handles_;
  std::atomic<bool> cancelled_ = false;
};

}  // namespace tessary::platform::http
