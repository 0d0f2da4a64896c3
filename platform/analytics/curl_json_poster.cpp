#include "platform/analytics/curl_json_poster.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace tessary::platform::analytics {
namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void initializeCurlOnce() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (result != CURLE_OK) throw std::runtime_error(curl_easy_strerror(result));
}

// The answer is not needed; without this libcurl would write it to standard output.
size_t discardBody(char*, size_t size, size_t count, void*) { return size * count; }

// libcurl calls this about once a second during a transfer; a non-zero answer aborts it.
int abortWhenCancelled(void* cancelled, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(cancelled)->load() ? 1 : 0;
}

}  // namespace

CurlJsonPoster::CurlJsonPoster() { initializeCurlOnce(); }

void CurlJsonPoster::cancel() noexcept { cancelled_ = true; }

bool CurlJsonPoster::post(const std::string& url, const std::string& body) {
  if (cancelled_) return false;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return false;
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const char* line : {"Content-Type: application/json", "Expect:"}) {
    curl_slist* extended = curl_slist_append(headers.get(), line);
    if (extended == nullptr) return false;
    headers.release();
    headers.reset(extended);
  }

  CURL* handle = easy.get();
  const bool configured =
      curl_easy_setopt(handle, CURLOPT_URL, url.c_str()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_POST, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) ==
          CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(std::chrono::milliseconds(kConnectTimeout).count())) ==
          CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(kLowSpeedTime.count())) ==
          CURLE_OK &&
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

}  // namespace tessary::platform::analytics
