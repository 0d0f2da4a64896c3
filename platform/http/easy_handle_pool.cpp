#include "platform/http/easy_handle_pool.h"

#include <string>

#include "platform/http/curl_global.h"
#include "platform/http/transport_error.h"

namespace tessary::platform::http {
namespace {

void check(CURLSHcode result) {
  if (result != CURLSHE_OK) {
    throw TransportError(CURLE_FAILED_INIT, std::string("libcurl share: ") + curl_share_strerror(result));
  }
}

}  // namespace

EasyHandlePool::EasyHandlePool() {
  initializeCurlOnce();
  share_ = curl_share_init();
  if (share_ == nullptr) throw TransportError(CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT));
  try {
    check(curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &EasyHandlePool::lock));
    check(curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &EasyHandlePool::unlock));
    check(curl_share_setopt(share_, CURLSHOPT_USERDATA, this));
    check(curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS));
    check(curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION));
  } catch (...) {
    curl_share_cleanup(share_);
    throw;
  }
}

// Every lease has ended by now (a client is not destroyed while it sends), so no handle uses the
// share any more once the idle ones are gone.
EasyHandlePool::~EasyHandlePool() {
  idle_.clear();
  curl_share_cleanup(share_);
}

EasyHandlePool::Lease EasyHandlePool::take() {
  Easy easy;
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      easy = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  if (easy) {
    // Forgets every option of the last transfer; keeps the open connections and the share.
    curl_easy_reset(easy.get());
    return Lease(*this, std::move(easy));
  }
  easy.reset(curl_easy_init());
  if (!easy) throw TransportError(CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT));
  const CURLcode shared = curl_easy_setopt(easy.get(), CURLOPT_SHARE, share_);
  if (shared != CURLE_OK) throw TransportError(shared, curl_easy_strerror(shared));
  return Lease(*this, std::move(easy));
}

void EasyHandlePool::giveBack(Easy easy) noexcept {
  {
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaximumIdle) return idle_.push_back(std::move(easy));
  }
  // A surplus handle closes its connections outside the pool's lock.
  easy.reset();
}

void EasyHandlePool::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<EasyHandlePool*>(self)->shareLocks_[data].lock();
}

void EasyHandlePool::unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<EasyHandlePool*>(self)->shareLocks_[data].unlock();
}

}  // namespace tessary::platform::http
