#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "foundation/clock.h"
#include "foundation/log_channel.h"
#include "foundation/main_actor.h"
#include "platform/file_events/file_event_stream.h"
#include "platform/file_events/inotify_watch_tree.h"

namespace tessary::platform::file_events {

// A file event stream over inotify. While started, a reader thread keeps a watch on every folder
// of the tree (new folders get one, folders that leave lose theirs); start watches the root and
// leaves the walk below it to that thread. The first change after a quiet spell opens a window of
// one latency; what else changes meanwhile waits in the kernel's queue, and the whole window goes
// out as one callback on the main thread.
class InotifyEventStream final : public FileEventStream {
 public:
  using Callback = FileEventService::Callback;

  struct Options {
    MainActor& mainActor;
    Clock& clock;
    Clock::Duration latency;
    const LogChannel& log;
    // Runs on the reader thread after each start, once the root is watched and before the walk
    // below it; a test holds the walk there to see what happens meanwhile.
    std::function<void(std::stop_token)> beforeWalk = {};
  };

  // None when the system gives no inotify instance.
  static std::unique_ptr<InotifyEventStream> create(std::filesystem::path root, Callback callback,
                                                    const Options& options);
  ~InotifyEventStream() override;

  InotifyEventStream(const InotifyEventStream&) = delete;
  InotifyEventStream& operator=(const InotifyEventStream&) = delete;

  void start() override;
  void stop() override;

 private:
  // Shared with the callbacks posted to the main thread, which may run after the stream is gone.
  struct Delivery {
    explicit Delivery(Callback callback) : callback(std::move(callback)) {}
    void fire(std::uint64_t run);

    const Callback callback;
    std::mutex mutex;
    bool started = false;
    // Counts starts, so that a callback posted before a stop never runs after the next start.
    std::uint64_t run = 0;
  };

  InotifyEventStream(std::filesystem::path root, Callback callback, const Options& options, int inotifyFd,
                     int wakeFd);

  // Walks the tree below the root when it is watched, then reads events until stopped. Changes
  // count from `changesSince`; `changed` says that something changed already.
  void watchLoop(std::stop_token stop, std::optional<timespec> changesSince, bool changed);
  // Takes what the kernel queued; true when something in the tree changed.
  bool takeEvents();
  void discardQueuedEvents();
  // Watches the tree below a folder that came into it; true when the watch limit left some folder
  // unwatched.
  bool watch(const std::filesystem::path& folder);
  // Warns about what a watch left unwatched, once for the limit; true when the limit was reached.
  bool noteUnwatched(const InotifyWatchTree::WatchResult& result, bool ofRoot);
  void deliver();

  const std::filesystem::path root_;
  Options options_;
  const int inotifyFd_;
  // Wakes the reader from poll when it is to stop.
  const int wakeFd_;
  const std::shared_ptr<Delivery> delivery_;

  // Serialises start and stop.
  std::mutex lifecycleMutex_;
  // Used by start and stop while no reader runs, and by the reader.
  InotifyWatchTree watches_;
  bool limitWarned_ = false;
  std::jthread reader_;
};

}  // namespace tessary::platform::file_events
