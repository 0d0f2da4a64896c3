#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/clock.h"
#include "foundation/memory_releaser.h"
#include "foundation/repeating_timer.h"
#include "platform/analytics/analytics.h"
#include "platform/analytics/curl_json_poster.h"
#include "platform/analytics/ingestion_records.h"

namespace tessary::platform::analytics {

struct IngestionAnalyticsOptions {
  // The project token: 32 lowercase hexadecimal digits.
  std::string token;
  // The ingestion API's base URL; events go to "<serverUrl>/track", profile updates to
  // "<serverUrl>/engage".
  std::string serverUrl;
  double flushIntervalSeconds = 60;
  // Records waiting for the next flush; one recorded while this many wait is dropped.
  std::size_t maxQueuedRecords = 1000;
  // When given (it must outlive the client), asked to hand freed memory back to the system after
  // a flush that sent records, once they are gone: a sync pass records one per file it moves, and
  // they go up to a minute after the pass has handed its own memory back.
  MemoryReleaser* memoryReleaser = nullptr;
};

// A client of the analytics service's HTTP ingestion API. Records are queued and sent in batches by
// one background thread: every flush interval on the given clock, and when asked. Delivery is best
// effort: a batch the service does not take (unreachable, refused) is dropped, not sent again.
class IngestionAnalytics final : public Analytics {
 public:
  // The service takes at most this many records in one request to /engage.
  static constexpr std::size_t kMaxBatchSize = 50;

  explicit IngestionAnalytics(IngestionAnalyticsOptions options, Clock& clock = Clock::system());
  // Drops what still waits, cancels the transfer in flight, if any, and returns once it ended.
  ~IngestionAnalytics() override;
  IngestionAnalytics(const IngestionAnalytics&) = delete;
  IngestionAnalytics& operator=(const IngestionAnalytics&) = delete;

  void track(const std::string& event, const Properties& properties) noexcept override;
  void identify(const std::string& distinctId) noexcept override;
  void setPeopleProperties(const Properties& properties) noexcept override;

  // Asks the background thread to send everything queued now; returns at once.
  void flush() noexcept;
  // As flush(), then waits until that flush has finished; false when that took longer than
  // `timeout`.
  bool flushAndWait(std::chrono::milliseconds timeout) noexcept;

 private:
  enum class Endpoint { track, engage };
  struct Record {
    Endpoint endpoint;
    nlohmann::json body;
  };

  void enqueue(Endpoint endpoint, nlohmann::json body);
  void sendFlushes();
  void send(const std::vector<Record>& records);

  const IngestionAnalyticsOptions options_;
  Clock& clock_;
  const std::string trackUrl_;
  const std::string engageUrl_;
  CurlJsonPoster poster_;

  std::mutex mutex_;
  std::condition_variable flushRequestedOrStopping_;
  std::condition_variable flushed_;
  Identity identity_;
  std::vector<Record> queue_;
  std::uint64_t flushesRequested_ = 0;
  std::uint64_t flushesDone_ = 0;
  bool stopping_ = false;

  std::thread sender_;
  std::unique_ptr<RepeatingTimer> timer_;
};

}  // namespace tessary::platform::analytics
