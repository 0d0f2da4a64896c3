#include "platform/analytics/ingestion_analytics.h"

#include <utility>

namespace tessary::platform::analytics {
namespace {

std::string withoutTrailingSlashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// Text that is not UTF-8 is sent with replacement characters instead of failing the whole batch.
std::string serialized(const nlohmann::json& batch) {
  return batch.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

IngestionAnalytics::IngestionAnalytics(IngestionAnalyticsOptions options, Clock& clock)
    : options_(std::move(options)),
      clock_(clock),
      trackUrl_(withoutTrailingSlashes(options_.serverUrl) + "/track"),
      engageUrl_(withoutTrailingSlashes(options_.serverUrl) + "/engage"),
      identity_{newDeviceId(), std::nullopt},
      sender_([this] { sendFlushes(); }),
      timer_(std::make_unique<RepeatingTimer>(options_.flushIntervalSeconds, clock)) {
  timer_->setEventHandler([this] { flush(); });
  timer_->resume();
}

IngestionAnalytics::~IngestionAnalytics() {
  timer_.reset();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  poster_.cancel();
  flushRequestedOrStopping_.notify_all();
  flushed_.notify_all();
  sender_.join();
}

void IngestionAnalytics::track(const std::string& event, const Properties& properties) noexcept {
  try {
    Identity identity;
    {
      std::lock_guard lock(mutex_);
      identity = identity_;
    }
    enqueue(Endpoint::track, trackRecord(options_.token, identity, event, properties, clock_.now()));
  } catch (...) {
    // The event is lost; the caller must not be disturbed by it.
  }
}

void IngestionAnalytics::identify(const std::string& distinctId) noexcept {
  try {
    Identity identity;
    {
      std::lock_guard lock(mutex_);
      if (distinctId.empty() || identity_.userId == distinctId) return;
      identity_.userId = distinctId;
      identity = identity_;
    }
    // Ties the events sent so far under the device id to the user, for either way the service
    // merges identities.
    enqueue(Endpoint::track,
            trackRecord(options_.token, identity, "$identify",
                        {{"$identified_id", distinctId}, {"$anon_id", identity.deviceId}},
                        clock_.now()));
  } catch (...) {
  }
}

void IngestionAnalytics::setPeopleProperties(const Properties& properties) noexcept {
  try {
    Identity identity;
    {
      std::lock_guard lock(mutex_);
      identity = identity_;
    }
    enqueue(Endpoint::engage, peopleSetRecord(options_.token, identity, properties));
  } catch (...) {
  }
}

void IngestionAnalytics::enqueue(Endpoint endpoint, nlohmann::json body) {
  std::lock_guard lock(mutex_);
  if (stopping_ || queue_.size() >= options_.maxQueuedRecords) return;
  queue_.push_back({endpoint, std::move(body)});
}

void IngestionAnalytics::flush() noexcept {
  {
    std::lock_guard lock(mutex_);
    ++flushesRequested_;
  }
  flushRequestedOrStopping_.notify_one();
}

bool IngestionAnalytics::flushAndWait(std::chrono::milliseconds timeout) noexcept {
  try {
    std::unique_lock lock(mutex_);
    const auto flush = ++flushesRequested_;
    flushRequestedOrStopping_.notify_one();
    return flushed_.wait_for(lock, timeout, [&] { return stopping_ || flushesDone_ >= flush; }) &&
           flushesDone_ >= flush;
  } catch (...) {
    return false;
  }
}

void IngestionAnalytics::sendFlushes() {
  for (;;) {
    std::vector<Record> records;
    std::uint64_t flush;
    {
      std::unique_lock lock(mutex_);
      flushRequestedOrStopping_.wait(
          lock, [this] { return stopping_ || flushesRequested_ > flushesDone_; });
      if (stopping_) return;
      flush = flushesRequested_;
      records.swap(queue_);
    }
    try {
      send(records);
    } catch (...) {
      // As for a failed transfer: the rest of this flush is dropped.
    }
    const bool sentRecords = !records.empty();
    records = {};
    if (sentRecords && options_.memoryReleaser) options_.memoryReleaser->releaseFreeMemory();
    {
      std::lock_guard lock(mutex_);
      flushesDone_ = flush;
    }
    flushed_.notify_all();
  }
}

void IngestionAnalytics::send(const std::vector<Record>& records) {
  for (const auto endpoint : {Endpoint::track, Endpoint::engage}) {
    nlohmann::json batch = nlohmann::json::array();
    const auto sendBatch = [&] {
      if (batch.empty()) return;
      // Best effort: a batch the service did not take is not sent again.
      (void)poster_.post(endpoint == Endpoint::track ? trackUrl_ : engageUrl_, serialized(batch));
      batch = nlohmann::json::array();
    };
    for (const auto& record : records) {
      if (record.endpoint != endpoint) continue;
      batch.push_back(record.body);
      if (batch.size() == kMaxBatchSize) sendBatch();
    }
    sendBatch();
  }
}

}  // namespace tessary::platform::analytics
