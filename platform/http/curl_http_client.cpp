#include "platform/http/curl_http_client.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

#include "platform/http/body_cursor.h"
#include "platform/http/easy_handle_pool.h"
#include "platform/http/redirect_rule.h"
#include "platform/http/stall_watch.h"
#include "platform/http/transport_error.h"
#include "foundation/url.h"

namespace tessary::platform::http {
namespace {

constexpr long kMaximumRedirects = 10;

struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// The state of one transfer, shared with libcurl's callbacks.
class Transfer {
 public:
  Transfer(CURL* easy, const HttpRequest& request, const HttpClient::BodySink* sink,
           const std::atomic<bool>& cancelled)
      : easy_(easy),
        body_(request.body),
        sink_(sink),
        answerLimit_(request.answerBodyLimit),
        cancelled_(cancelled),
        stall_(request.stallTimeout, StallWatch::Clock::now()) {}

  static size_t read(char* buffer, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->readBody(buffer, size * count);
  }
  static int seek(void* self, curl_off_t offset, int origin) {
    return static_cast<Transfer*>(self)->seekBody(offset, origin);
  }
  static size_t write(char* data, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->takeBody(data, size * count);
  }
  static size_t header(char*, size_t size, size_t count, void* self) {
    static_cast<Transfer*>(self)->headerBytes_ += size * count;
    return size * count;
  }
  // libcurl calls this about once a second while a transfer runs, and whenever data moves; a
  // non-zero answer aborts the transfer.
  static int progress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    return static_cast<Transfer*>(self)->watch(received, sent);
  }

  std::string takeResponseBody() { return std::move(responseBody_); }
  // What ended the transfer from inside a callback: the sink's error, or the request body's.
  std::exception_ptr callbackError() const { return callbackError_; }
  bool answerTooLarge() const { return answerTooLarge_; }
  bool stalled() const { return stalled_; }

 private:
  size_t readBody(char* buffer, size_t capacity) {
    try {
      return body_.read(buffer, capacity);
    } catch (...) {
      // A body source that fails or changed must not be sent short: the transfer is aborted, so
      // the server sees a broken request rather than one whose body disagrees with its length.
      callbackError_ = std::current_exception();
      return CURL_READFUNC_ABORT;
    }
  }

  // libcurl rewinds the body when it must send it again: for a request with a body that happens
  // only where the server said it did not take it (an HTTP/2 stream refused before it was read).
  int seekBody(curl_off_t offset, int origin) {
    if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
    return body_.seek(static_cast<std::uint64_t>(offset)) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
  }

  int watch(curl_off_t received, curl_off_t sent) {
    if (cancelled_) return 1;
    const auto moved = headerBytes_ + static_cast<std::uint64_t>(received) + static_cast<std::uint64_t>(sent);
    stalled_ = stall_.stalled(StallWatch::Clock::now(), moved);
    return stalled_ ? 1 : 0;
  }

  size_t takeBody(const char* data, size_t length) {
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    if (sink_ != nullptr && status >= 200 && status <= 299) {
      try {
        (*sink_)(std::string_view(data, length));
      } catch (...) {
        callbackError_ = std::current_exception();
        return 0;  // ends the transfer with a write error
      }
      return length;
    }
    if (sink_ == nullptr) {
      // An answer without a length, or longer than it said, is stopped once it passes the bound.
      if (responseBody_.size() + length > answerLimit_) {
        answerTooLarge_ = true;
        return 0;
      }
      // Room for the whole announced body at once: grown step by step, the string would also hold
      // a copy of half of it while it moves.
      if (responseBody_.empty()) {
        curl_off_t announced = -1;
        if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced > 0 &&
            static_cast<std::uint64_t>(announced) <= answerLimit_) {
          responseBody_.reserve(static_cast<std::size_t>(announced) + HttpClient::kAnswerBodySlack);
        }
      }
      responseBody_.append(data, length);
      return length;
    }
    // A streamed download keeps only the start of an error answer, enough to log it.
    const size_t limit = HttpClient::kErrorBodyLimit;
    responseBody_.append(data, std::min(length, limit - std::min(limit, responseBody_.size())));
    return length;
  }

  CURL* easy_;
  BodyCursor body_;
  const HttpClient::BodySink* sink_;
  std::size_t answerLimit_;
  bool answerTooLarge_ = false;
  const std::atomic<bool>& cancelled_;
  StallWatch stall_;
  std::uint64_t headerBytes_ = 0;
  bool stalled_ = false;
  std::string responseBody_;
  std::exception_ptr callbackError_;
};

bool hasHeader(const HttpRequest& request, const char* name) {
  return std::any_of(request.headers.begin(), request.headers.end(), [name](const HttpHeader& header) {
    return strcasecmp(header.name.c_str(), name) == 0;
  });
}

HeaderList makeHeaderList(const HttpRequest& request, bool sendsBody) {
  HeaderList list;
  const auto append = [&list](const std::string& line) {
    curl_slist* extended = curl_slist_append(list.get(), line.c_str());
    if (extended == nullptr) throw std::bad_alloc();
    list.release();
    list.reset(extended);
  };
  for (const auto& header : request.headers) append(header.name + ": " + header.value);
  // "Name:" with nothing after it stops libcurl from adding a header of its own.
  if (!hasHeader(request, "Accept")) append("Accept:");
  if (sendsBody && !hasHeader(request, "Content-Type")) append("Content-Type:");
  // No "Expect: 100-continue" round trip before a large body.
  append("Expect:");
  return list;
}

// Such a request follows no redirect: a body must go only where the caller sent it.
bool sendsBody(const HttpRequest& request) {
  return !request.body.empty() || request.method == "POST" || request.method == "PUT";
}

void check(CURLcode result) {
  if (result != CURLE_OK) throw TransportError(result, curl_easy_strerror(result));
}

}  // namespace

CurlHttpClient::CurlHttpClient() : handles_(std::make_unique<EasyHandlePool>()) {}

CurlHttpClient::~CurlHttpClient() = default;

HttpResponse CurlHttpClient::send(const HttpRequest& request) { return perform(request, nullptr); }

HttpResponse CurlHttpClient::receive(const HttpRequest& request, const BodySink& sink) {
  return perform(request, &sink);
}

void CurlHttpClient::cancel() noexcept { cancelled_ = true; }

HttpResponse CurlHttpClient::perform(const HttpRequest& request, const BodySink* sink) {
  // libcurl's own following would send a body again to wherever a 307 points and go from https to
  // plain http; redirects are followed here instead, one transfer each.
  const bool follows = request.followRedirects && !sendsBody(request);
  const auto origin = Url::parse(request.url);
  HttpRequest hop = request;
  for (long redirects = 0;; ++redirects) {
    Exchange exchange = performOnce(hop, sink);
    if (!follows || !exchange.redirectTo) return std::move(exchange.response);
    const auto from = Url::parse(hop.url);
    const auto to = Url::parse(*exchange.redirectTo);
    if (!to || (to->scheme() != "http" && to->scheme() != "https")) {
      throw TransportError(CURLE_UNSUPPORTED_PROTOCOL, std::string(curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL)) +
                                                           ": a redirect to an address that is not http or https");
    }
    if (!from || !mayFollowRedirect(*from, *to)) return std::move(exchange.response);
    if (redirects == kMaximumRedirects)
      throw TransportError(CURLE_TOO_MANY_REDIRECTS, curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS));
    hop.url = to->text();
    if (exchange.response.statusCode == 303) hop.method = "GET";
    // Once the chain has left the origin the token was meant for, it goes nowhere after.
    if (!origin || !sameOrigin(*origin, *to)) {
      std::erase_if(hop.headers, [](const HttpHeader& header) {
        return strcasecmp(header.name.c_str(), "Authorization") == 0;
      });
    }
  }
}

CurlHttpClient::Exchange CurlHttpClient::performOnce(const HttpRequest& request, const BodySink* sink) {
  if (cancelled_) {
    throw TransportError(CURLE_ABORTED_BY_CALLBACK,
                         std::string(curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK)) + ": cancelled");
  }
  const auto easy = handles_->take();
  CURL* handle = easy.get();
  Transfer transfer(handle, request, sink, cancelled_);

  const bool isGet = request.method == "GET";
  const bool withBody = sendsBody(request);
  const HeaderList headers = makeHeaderList(request, withBody);
  const long stallSeconds = std::max<long>(1, static_cast<long>(request.stallTimeout.count()));

  check(curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str()));
  check(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https"));
  check(curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L));
  check(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L));
  // A transfer is cut once no byte moved either way for the stall timeout (Transfer::watch), never
  // for being slow; the connection, which moves no byte that is counted, has the same bound.
  check(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, stallSeconds));
  check(curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()));
  check(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Transfer::write));
  check(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer));
  check(curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L));
  check(curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Transfer::header));
  check(curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer));
  check(curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Transfer::progress));
  check(curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer));
  // An answer whose announced length is over the bound is refused before its body is read.
  if (sink == nullptr)
    check(curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.answerBodyLimit)));
  if (isGet) {
    check(curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L));
  } else if (withBody) {
    // libcurl sends a request again, on a new connection, when a kept connection closes before any
    // byte of the answer came; but the server may have carried it out before the connection went
    // (a second asset, a second version). On a connection of its own the request is never sent
    // again: libcurl retries only requests that went out on a reused one. Requests without a body
    // keep reusing connections, and a later one may reuse this one.
    check(curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L));
    // POST mode reads the body through the callback with a known length; any other method keeps
    // its name.
    check(curl_easy_setopt(handle, CURLOPT_POST, 1L));
    check(curl_easy_setopt(handle, CURLOPT_READFUNCTION, &Transfer::read));
    check(curl_easy_setopt(handle, CURLOPT_READDATA, &transfer));
    check(curl_easy_setopt(handle, CURLOPT_SEEKFUNCTION, &Transfer::seek));
    check(curl_easy_setopt(handle, CURLOPT_SEEKDATA, &transfer));
    check(curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                           static_cast<curl_off_t>(request.bodySize())));
    if (request.method != "POST")
      check(curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str()));
  } else {
    check(curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str()));
  }

  char errorText[CURL_ERROR_SIZE] = {};
  check(curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText));
  const CURLcode result = curl_easy_perform(handle);
  if (transfer.callbackError()) std::rethrow_exception(transfer.callbackError());
  if (transfer.answerTooLarge() || result == CURLE_FILESIZE_EXCEEDED) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    throw AnswerTooLargeError(CURLE_FILESIZE_EXCEEDED, status, request.answerBodyLimit);
  }
  if (transfer.stalled()) {
    throw TransportError(CURLE_OPERATION_TIMEDOUT, std::string(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)) +
                                                       ": no byte moved for " + std::to_string(stallSeconds) +
                                                       " seconds");
  }
  if (result != CURLE_OK) {
    std::string description = curl_easy_strerror(result);
    if (errorText[0] != '\0') description += std::string(": ") + errorText;
    throw TransportError(result, description);
  }

  Exchange exchange;
  check(curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &exchange.response.statusCode));
  exchange.response.body = transfer.takeResponseBody();
  const long status = exchange.response.statusCode;
  const bool redirects = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  char* location = nullptr;
  if (redirects && curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr)
    exchange.redirectTo = location;
  return exchange;
}

}  // namespace tessary::platform::http
