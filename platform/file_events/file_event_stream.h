#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace tessary::platform::file_events {

// Watches a whole folder tree for changes to its files and folders. Changes are coalesced: the
// callback runs on the main thread at most about once per latency, and says nothing about what
// changed. Changes from before start, and from while stopped, are never reported.
class FileEventStream {
 public:
  virtual ~FileEventStream() = default;

  // Begins (or, after stop, resumes) watching, and returns at once: a large tree is set up in the
  // background, and a change made meanwhile is reported all the same. Starting a started stream
  // does nothing.
  virtual void start() = 0;
  // Stops watching; no callback runs after stop returns. The stream can be started again.
  virtual void stop() = 0;
};

// Makes event streams.
class FileEventService {
 public:
  using Callback = std::function<void()>;

  virtual ~FileEventService() = default;

  // A stream on the tree below `root`, not yet started; none when the system cannot give one.
  virtual std::unique_ptr<FileEventStream> createStream(const std::filesystem::path& root,
                                                        Callback callback) = 0;
};

}  // namespace tessary::platform::file_events
