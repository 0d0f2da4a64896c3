#include "platform/crash_report/envelope_crash_reporter.h"

#include <optional>
#include <utility>

#include "foundation/log_value_cut.h"
#include "platform/crash_report/curl_transport.h"
#include "platform/crash_report/envelope.h"

namespace tessary::platform::crash_report {
namespace {

EnvelopeCrashReporterOptions completed(EnvelopeCrashReporterOptions options) {
  if (!options.transport) options.transport = std::make_shared<CurlTransport>();
  if (!options.clock) options.clock = [] { return std::chrono::system_clock::now(); };
  return options;
}

HttpHeaders requestHeaders(const EnvelopeCrashReporterOptions& options) {
  std::string auth = "Sentry sentry_version=7, sentry_client=tessary/" + options.release +
                     ", sentry_key=" + options.dsn.publicKey;
  if (options.dsn.secretKey) auth += ", sentry_secret=" + *options.dsn.secretKey;
  return {{"Content-Type", "application/x-sentry-envelope"}, {"X-Sentry-Auth", std::move(auth)}};
}

}  // namespace

EnvelopeCrashReporter::EnvelopeCrashReporter(EnvelopeCrashReporterOptions options)
    : options_(completed(std::move(options))),
      envelopeUrl_(options_.dsn.envelopeUrl()),
      headers_(requestHeaders(options_)),
      sender_([this] { sendQueued(); }) {}

EnvelopeCrashReporter::~EnvelopeCrashReporter() {
  {
    std::lock_guard lock(queueMutex_);
    stopping_ = true;
    queue_.clear();
  }
  options_.transport->cancel();
  queueChanged_.notify_all();
  drained_.notify_all();
  sender_.join();
}

void EnvelopeCrashReporter::addBreadcrumb(Breadcrumb breadcrumb) noexcept {
  try {
    if (!breadcrumb.timestamp) breadcrumb.timestamp = options_.clock();
    // Kept until an event takes them: only what an envelope carries of them.
    breadcrumb.message = cutLogValue(breadcrumb.message);
    breadcrumb.category = cutLogValue(breadcrumb.category);
    std::lock_guard lock(breadcrumbsMutex_);
    if (breadcrumbs_.size() >= kMaxBreadcrumbs) breadcrumbs_.pop_front();
    breadcrumbs_.push_back(std::move(breadcrumb));
  } catch (...) {
    // Out of memory or a failing clock: the breadcrumb is lost.
  }
}

CaptureResult EnvelopeCrashReporter::captureEvent(Event event) noexcept {
  const auto refusal = [this]() -> std::optional<CaptureResult> {
    if (stopping_) return CaptureResult::stopping;
    if (queue_.size() >= options_.maxQueuedEnvelopes) return CaptureResult::queueFull;
    return std::nullopt;
  };
  try {
    {
      // Spares writing an envelope that could not be queued anyway.
      std::lock_guard lock(queueMutex_);
      if (const auto refused = refusal()) return *refused;
    }
    EventRecord record;
    record.eventId = newEventId();
    record.timestamp = options_.clock();
    record.environment = options_.environment;
    record.release = options_.release;
    record.event = std::move(event);
    {
      std::lock_guard lock(breadcrumbsMutex_);
      record.breadcrumbs.assign(breadcrumbs_.begin(), breadcrumbs_.end());
    }
    QueuedEnvelope envelope{record.eventId, envelopeItems(record)};
    {
      std::lock_guard lock(queueMutex_);
      if (const auto refused = refusal()) return *refused;
      queue_.push_back(std::move(envelope));
    }
    queueChanged_.notify_one();
    return CaptureResult::taken;
  } catch (...) {
    // The event is lost; the caller must not be disturbed by it.
    return CaptureResult::notWritten;
  }
}

bool EnvelopeCrashReporter::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(queueMutex_);
  return drained_.wait_for(lock, timeout, [this] { return queue_.empty() && !sending_; });
}

void EnvelopeCrashReporter::sendQueued() {
  for (;;) {
    QueuedEnvelope envelope;
    {
      std::unique_lock lock(queueMutex_);
      queueChanged_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      envelope = std::move(queue_.front());
      queue_.pop_front();
      sending_ = true;
    }
    try {
      std::string body =
          envelopeHeader(envelope.eventId, options_.dsn, options_.release, options_.clock());
      body += envelope.items;
      // Delivery is best effort: an envelope the service did not take is not retried.
      (void)options_.transport->send(envelopeUrl_, headers_, body);
    } catch (...) {
      // As for a failed transfer: the envelope is dropped.
    }
    {
      std::lock_guard lock(queueMutex_);
      sending_ = false;
    }
    drained_.notify_all();
  }
}

}  // namespace tessary::platform::crash_report
