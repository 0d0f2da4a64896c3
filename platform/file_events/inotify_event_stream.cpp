#include "platform/file_events/inotify_event_stream.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tessary::platform::file_events {

namespace {

// Large enough for many events per read; the kernel never splits one event.
constexpr std::size_t kReadBufferSize = 64 * 1024;

// Now as the kernel stamps file times (its coarse clock), less the two seconds that the coarsest
// common file system (FAT) may round a time down by, so that no later change looks older.
timespec nowAsFileTimesGo() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  now.tv_sec -= 2;
  return now;
}

void drainEventFd(int fd) {
  std::uint64_t count = 0;
  while (::read(fd, &count, sizeof count) > 0) {
  }
}

}  // namespace

std::unique_ptr<InotifyEventStream> InotifyEventStream::create(std::filesystem::path root, Callback callback,
                                                               const Options& options) {
  const int inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotifyFd < 0) return nullptr;
  const int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd < 0) {
    close(inotifyFd);
    return nullptr;
  }
  return std::unique_ptr<InotifyEventStream>(
      new InotifyEventStream(std::move(root), std::move(callback), options, inotifyFd, wakeFd));
}

InotifyEventStream::InotifyEventStream(std::filesystem::path root, Callback callback, const Options& options,
                                       int inotifyFd, int wakeFd)
    : root_(std::move(root)),
      options_(options),
      inotifyFd_(inotifyFd),
      wakeFd_(wakeFd),
      delivery_(std::make_shared<Delivery>(std::move(callback))),
      watches_(inotifyFd) {}

InotifyEventStream::~InotifyEventStream() {
  stop();
  close(wakeFd_);
  close(inotifyFd_);
}

void InotifyEventStream::start() {
  std::lock_guard lifecycle(lifecycleMutex_);
  if (reader_.joinable()) return;
  limitWarned_ = false;
  const timespec changesSince = nowAsFileTimesGo();
  // The root is watched before start returns and before the walk below it, so what changes during
  // the walk waits in the queue, folders made meanwhile among it.
  const auto rootWatch = watches_.watchRoot(root_);
  // A tree only partly watched may hide changes: say once that something changed.
  const bool limitReached = noteUnwatched(rootWatch, true);
  {
    std::lock_guard lock(delivery_->mutex);
    delivery_->started = true;
    ++delivery_->run;
  }
  std::optional<timespec> walkFrom;
  if (!rootWatch.folderError) walkFrom = changesSince;
  reader_ = std::jthread(
      [this, walkFrom, limitReached](std::stop_token stop) { watchLoop(stop, walkFrom, limitReached); });
}

void InotifyEventStream::stop() {
  std::lock_guard lifecycle(lifecycleMutex_);
  if (!reader_.joinable()) return;
  {
    std::lock_guard lock(delivery_->mutex);
    delivery_->started = false;
  }
  reader_.request_stop();
  reader_.join();
  drainEventFd(wakeFd_);
  // Nothing from before this stop may reach the next start.
  watches_.unwatchAll();
  discardQueuedEvents();
}

void InotifyEventStream::watchLoop(std::stop_token stop, std::optional<timespec> changesSince, bool changed) {
  const std::stop_callback wake(stop, [this] {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
  });
  // A large tree takes a while to walk: here it keeps no caller waiting, and a stop ends it. A
  // change in a folder that the walk had not reached yet raised no event, so the walk looks at
  // the times of what it meets.
  if (changesSince) {
    if (options_.beforeWalk) options_.beforeWalk(stop);
    const auto walk = watches_.watchBelow(root_, stop, changesSince);
    if (noteUnwatched(walk, false) || walk.changedSince) changed = true;
  }
  while (!stop.stop_requested()) {
    if (!changed) {
      pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        options_.log.warning("File event stream stopped reading", LogContext(std::string(std::strerror(errno))));
        return;
      }
      if (stop.stop_requested()) return;
      changed = takeEvents();
      if (!changed) continue;
    }
    // What changes within the latency waits in the kernel's queue and goes out with this window.
    if (!options_.clock.sleepFor(options_.latency, stop)) return;
    takeEvents();
    deliver();
    changed = false;
  }
}

bool InotifyEventStream::takeEvents() {
  bool changed = false;
  bool overflowed = false;
  alignas(inotify_event) char buffer[kReadBufferSize];
  for (;;) {
    const ssize_t length = ::read(inotifyFd_, buffer, sizeof buffer);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) break;  // EAGAIN: the queue is empty
    for (const char* at = buffer; at < buffer + length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      at += sizeof(inotify_event) + event->len;
      if (event->mask & IN_Q_OVERFLOW) {
        overflowed = true;
        continue;
      }
      if (event->mask & IN_IGNORED) {
        watches_.forget(event->wd);
        continue;
      }
      changed = true;
      if (!(event->mask & IN_ISDIR) || event->len == 0) continue;
      const auto folder = watches_.folderOf(event->wd);
      if (!folder) continue;
      const auto child = *folder / event->name;
      if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
        watch(child);
      } else if (event->mask & IN_MOVED_FROM) {
        watches_.unwatchTree(child);
      }
    }
  }
  if (overflowed) {
    options_.log.warning("File event queue overflowed, changes were lost");
    // Folders made while events were lost have no watch yet, and those that left still have one.
    noteUnwatched(watches_.rescan(root_), true);
    changed = true;
  }
  return changed;
}

void InotifyEventStream::discardQueuedEvents() {
  alignas(inotify_event) char buffer[kReadBufferSize];
  for (;;) {
    const ssize_t length = ::read(inotifyFd_, buffer, sizeof buffer);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) return;
  }
}

bool InotifyEventStream::watch(const std::filesystem::path& folder) {
  return noteUnwatched(watches_.watchTree(folder), false);
}

bool InotifyEventStream::noteUnwatched(const InotifyWatchTree::WatchResult& result, bool ofRoot) {
  if (result.limitReached) {
    if (!limitWarned_) {
      limitWarned_ = true;
      options_.log.warning("File event watch limit reached, some folders are not watched");
    }
  } else if (result.folderError && ofRoot) {
    options_.log.warning("Could not watch folder for file events",
                         LogContext{{"path", root_.string()}, {"error", result.folderError.message()}});
  }
  return result.limitReached;
}

void InotifyEventStream::deliver() {
  std::uint64_t run = 0;
  {
    std::lock_guard lock(delivery_->mutex);
    run = delivery_->run;
  }
  options_.mainActor.post([delivery = delivery_, run] { delivery->fire(run); });
}

void InotifyEventStream::Delivery::fire(std::uint64_t postedInRun) {
  {
    std::lock_guard lock(mutex);
    if (!started || run != postedInRun) return;
  }
  callback();
}

}  // namespace tessary::platform::file_events
