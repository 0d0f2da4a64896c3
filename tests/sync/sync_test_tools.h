#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/log_channel.h"
#include "foundation/log_message.h"
#include "foundation/log_output.h"
#include "tests/support/wait_for.h"

namespace tessary::test {

// What the sync code logged, with levels: a channel at debug level whose sink records every line.
class LogRecorder {
 public:
  struct Line {
    Log::Level level;
    std::string message;
    std::optional<std::string> context;

    // "message" or "message: context".
    std::string text() const { return context ? message + ": " + *context : message; }
  };

  LogRecorder()
      : channel_("Tessary App", "sync", Log::Level::debug,
                 [this](const LogMessage& message) { record(message); }, LogOutput::shared()) {}

  const LogChannel& channel() const { return channel_; }

  std::vector<Line> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> texts;
    for (const auto& line : lines()) texts.push_back(line.text());
    return texts;
  }
  std::size_t count(const std::string& text) const {
    std::size_t found = 0;
    for (const auto& line : lines()) found += line.text() == text ? 1 : 0;
    return found;
  }
  std::optional<Line> find(const std::string& message) const {
    for (const auto& line : lines()) {
      if (line.message == message) return line;
    }
    return std::nullopt;
  }
  bool waitForCount(const std::string& text, std::size_t expected) const {
    return waitFor([&] { return count(text) >= expected; });
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  void record(const LogMessage& message) {
    std::lock_guard lock(mutex_);
    lines_.push_back({message.level, message.message,
                      message.context ? std::optional(message.context->contextDescription()) : std::nullopt});
  }

  mutable std::mutex mutex_;
  std::vector<Line> lines_;
  LogChannel channel_;
};

// One ordered record of what the fakes were asked to do, shared by all of them.
class Journal {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  std::size_t count(const std::string& entry) const {
    std::size_t found = 0;
    for (const auto& e : entries()) found += e == entry ? 1 : 0;
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// A door that work on another thread waits at until the test opens it.
class Gate {
 public:
  void pass() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool awaitArrivals(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kGenerousTimeout, [&] { return arrived_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t arrived_ = 0;
  bool open_ = false;
};

}  // namespace tessary::test
