#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/crash_report/crash_reporter.h"
#include "platform/crash_report/dsn.h"
#include "platform/crash_report/transport.h"

namespace tessary::platform::crash_report {

struct EnvelopeCrashReporterOptions {
  Dsn dsn;
  std::string environment;
  std::string release;
  // Envelopes waiting for the sender beyond the one in flight; an event captured while this many
  // wait is dropped.
  std::size_t maxQueuedEnvelopes = 30;
  // Null: a CurlTransport with its default timeouts.
  std::shared_ptr<Transport> transport;
  // The time of events, of breadcrumbs that come without one, and of an envelope's sending. Called
  // from the callers' threads and from the sender thread.
  std::function<std::chrono::system_clock::time_point()> clock = [] {
    return std::chrono::system_clock::now();
  };
};

// Sends each captured event as an envelope to the DSN's project from one background thread.
// Delivery is best effort: an envelope that finds the queue full, or that the service does not
// take (unreachable, non-2xx answer), is dropped without a word. It must stay silent: the
// application's log feeds this reporter, so logging from here would come back to it.
class EnvelopeCrashReporter final : public CrashReporter {
 public:
  static constexpr std::size_t kMaxBreadcrumbs = 100;

  explicit EnvelopeCrashReporter(EnvelopeCrashReporterOptions options);
  // Drops what still waits, cancels the transfer in flight, if any, and returns once it ended.
  ~EnvelopeCrashReporter() override;
  EnvelopeCrashReporter(const EnvelopeCrashReporter&) = delete;
  EnvelopeCrashReporter& operator=(const EnvelopeCrashReporter&) = delete;

  // Keeps the last kMaxBreadcrumbs breadcrumbs; one without a timestamp gets the clock's time.
  void addBreadcrumb(Breadcrumb breadcrumb) noexcept override;
  // Writes the event with the breadcrumbs kept so far and queues it for the sender; tells whether
  // it was queued, or why not.
  CaptureResult captureEvent(Event event) noexcept override;

  // Waits until no envelope waits and none is in flight; false when that took longer than
  // `timeout`.
  bool flush(std::chrono::milliseconds timeout);

 private:
  struct QueuedEnvelope {
    std::string eventId;
    std::string items;
  };

  void sendQueued();

  const EnvelopeCrashReporterOptions options_;
  const std::string envelopeUrl_;
  const HttpHeaders headers_;

  std::mutex breadcrumbsMutex_;
  std::deque<Breadcrumb> breadcrumbs_;

  std::mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::condition_variable drained_;
  std::deque<QueuedEnvelope> queue_;
  bool sending_ = false;
  bool stopping_ = false;

  std::thread sender_;
};

}  // namespace tessary::platform::crash_report
