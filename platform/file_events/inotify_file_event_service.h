#pragma once

#include <chrono>

#include "foundation/clock.h"
#include "foundation/log.h"
#include "foundation/main_actor.h"
#include "platform/file_events/file_event_stream.h"

namespace tessary::platform::file_events {

// Makes inotify streams that deliver on the given main actor. Latency is measured on `clock`.
class InotifyFileEventService final : public FileEventService {
 public:
  explicit InotifyFileEventService(MainActor& mainActor, Clock& clock = Clock::system(),
                                   Clock::Duration latency = std::chrono::seconds(1),
                                   const LogChannel& log = Log::sync());

  std::unique_ptr<FileEventStream> createStream(const std::filesystem::path& root, Callback callback) override;

 private:
  MainActor& mainActor_;
  Clock& clock_;
  Clock::Duration latency_;
  const LogChannel& log_;
};

}  // namespace tessary::platform::file_events
