#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/url_opener/url_opener.h"

namespace tessary::test {

// Records the addresses it is asked to open, runs a test's hook on the opening thread, and answers
// as told.
class RecordingUrlOpener final : public platform::url_opener::UrlOpener {
 public:
  using Hook = std::function<void(const std::string& url)>;

  bool open(const std::string& url, ExitHandler onExit) override {
    Hook hook;
    bool opens = false;
    {
      std::lock_guard lock(mutex_);
      urls_.push_back(url);
      exitHandlers_.push_back(std::move(onExit));
      hook = hook_;
      opens = opens_;
    }
    if (hook) hook(url);
    return opens;
  }

  void setHook(Hook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }
  void setOpens(bool opens) {
    std::lock_guard lock(mutex_);
    opens_ = opens;
  }
  // Reports that the program handed the `index`th address ended as `exit`, as the desktop's
  // opener does from a thread of its own.
  void reportExit(std::size_t index, const platform::url_opener::OpenerExit& exit) {
    ExitHandler handler;
    {
      std::lock_guard lock(mutex_);
      handler = exitHandlers_.at(index);
    }
    std::thread([handler, exit] { handler(exit); }).join();
  }
  std::vector<std::string> urls() const {
    std::lock_guard lock(mutex_);
    return urls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> urls_;
  std::vector<ExitHandler> exitHandlers_;
  Hook hook_;
  bool opens_ = true;
};

}  // namespace tessary::test
