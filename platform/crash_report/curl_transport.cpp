#include "platform/crash_report/curl_transport.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/http/curl_global.h"

namespace tessary::platform::crash_report {
namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The service's answer is not needed; without this libcurl would write it to standard output.
size_t discardBody(char*, size_t size, size_t count, void*) { return size * count; }

// libcurl calls this about once a second during a transfer; a non-zero answer aborts it.
int abortWhenCancelled(void* cancelled, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(cancelled)->load() ? 1 : 0;
}

}  // namespace

CurlTransport::CurlTransport(CurlTransportOptions options) : options_(options) {
  http::initializeCurlOnce();
}

void CurlTransport::cancel() noexcept { cancelled_ = true; }

bool CurlTransport::send(const std::string& url, const HttpHeaders& headers,
                         const std::string& body) {
  if (cancelled_) return false;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return false;

  std::unique_ptr<curl_slist, ListDeleter> headerList;
  const auto addHeader = [&headerList](const std::string& line) {
    curl_slist* extended = curl_slist_append(headerList.get(), line.c_str());
    if (extended == nullptr) return false;
    headerList.release();
    headerList.reset(extended);
    return true;
  };
  for (const auto& [name, value] : headers)
    if (!addHeader(name + ": " + value)) return false;
  // No "Expect: 100-continue" round trip before a large body.
  if (!addHeader("Expect:")) return false;

  CURL* handle = easy.get();
  bool configured =
      curl_easy_setopt(handle, CURLOPT_URL, url.c_str()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_POST, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) ==
          CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList.get()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(options_.connectTimeout.count())) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, options_.lowSpeedLimit) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                       static_cast<long>(options_.lowSpeedTime.count())) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &discardBody) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &abortWhenCancelled) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &cancelled_) == CURLE_OK;
  if (!configured) return false;

  if (curl_easy_perform(handle) != CURLE_OK) return false;
  long status = 0;
  if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return false;
  return status >= 200 && status < 300;
}

}  // namespace tessary::platform::crash_report
