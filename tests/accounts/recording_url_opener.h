#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/url_opener/url_opener.h"

namespace tessary::test {

// Records the addresses it is asked to open, runs a test's hook on the opening thread, and answers
// as told.
class RecordingUrlOpener final : public platform::url_opener::UrlOpener {
 public:
  using Hook = std::function<void(const std::string& url)>;

  bool open(const std::string& url) override {
    Hook hook;
    bool opens = false;
    {
      std::lock_guard lock(mutex_);
      urls_.push_back(url);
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
  std::vector<std::string> urls() const {
    std::lock_guard lock(mutex_);
    return urls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> urls_;
  Hook hook_;
  bool opens_ = true;
};

}  // namespace tessary::test
