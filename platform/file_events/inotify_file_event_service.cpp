/*
 * Hands out inotify event streams whose options all refer to the service's main actor, clock and
 * log and carry its latency.
 */
#include "platform/file_events/inotify_file_event_service.h"

#include "platform/file_events/inotify_event_stream.h"

namespace tessary::platform::file_events {

InotifyFileEventService::InotifyFileEventService(MainActor& mainActor, Clock& clock, Clock::Duration latency,
                                                 const LogChannel& log)
    : mainActor_(mainActor), clock_(clock), latency_(latency), log_(log) {}

std::unique_ptr<FileEventStream> InotifyFileEventService::createStream(const std::filesystem::path& root,
                                                                       Callback callback) {
  // Null when the system gives no inotify instance or no eventfd, as create reports it.
  return InotifyEventStream::create(root, std::move(callback), {mainActor_, clock_, latency_, log_});
}

}  // namespace tessary::platform::file_events
