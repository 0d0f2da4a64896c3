#pragma once

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>
#include <vector>

namespace tessary::platform::http {

// libcurl easy handles kept between transfers, with the connections each keeps open: a request
// takes a handle that an earlier one gave back and so reuses its connection instead of connecting
// (and with https, shaking hands) again. A handle serves one transfer at a time; transfers that run
// at once, from any threads, each take their own. Name lookups and TLS sessions are shared between
// all the handles, so a second handle to a host skips the lookup and most of the handshake.
//
// The connections themselves are not shared between handles: libcurl does not support sharing its
// connection cache between threads that run transfers at once.
class EasyHandlePool {
  struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
  };
  using Easy = std::unique_ptr<CURL, EasyDeleter>;

 public:
  // A handle taken from the pool, reset to libcurl's defaults and attached to the shared lookups
  // and sessions; back to the pool when the lease ends.
  class Lease {
   public:
    Lease(EasyHandlePool& pool, Easy easy) : pool_(&pool), easy_(std::move(easy)) {}
    Lease(Lease&&) = default;
    ~Lease() {
      if (easy_) pool_->giveBack(std::move(easy_));
    }
    CURL* get() const { return easy_.get(); }

   private:
    EasyHandlePool* pool_;
    Easy easy_;
  };

  EasyHandlePool();
  ~EasyHandlePool();
  EasyHandlePool(const EasyHandlePool&) = delete;
  EasyHandlePool& operator=(const EasyHandlePool&) = delete;

  // Throws TransportError when libcurl cannot make or prepare a handle.
  Lease take();

 private:
  // Beyond this many idle handles, a handle given back is closed with its connections.
  static constexpr std::size_t kMaximumIdle = 8;

  void giveBack(Easy easy) noexcept;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);

  CURLSH* share_;
  // One lock per kind of shared data, as libcurl asks.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks_;
  std::mutex mutex_;
  // The handle given back last is taken first: its connection is the most likely to be still open.
  std::vector<Easy> idle_;
};

}  // namespace tessary::platform::http
