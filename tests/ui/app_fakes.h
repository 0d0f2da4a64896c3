#pragma once

#include <QCoreApplication>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "app/alert_presenter.h"
#include "app/desktop_services.h"
#include "app/sync_control.h"

namespace tessary::test {

// Records each alert and answers from a list (the first button when the list runs out).
class RecordingAlerts final : public app::AlertPresenter {
 public:
  struct Shown {
    ModalAlert alert;
    app::AlertStyle style;
    bool fromTask;
  };

  int runModal(const ModalAlert& alert, app::AlertStyle style) override { return record({alert, style, false}); }
  int runModalFromTask(const ModalAlert& alert) override {
    return record({alert, app::AlertStyle::informational, true});
  }

  std::vector<Shown> shown;
  std::vector<int> answers;
  // Called as each alert shows, before it is answered.
  std::function<void(const ModalAlert&)> onShow;

 private:
  int record(Shown entry) {
    shown.push_back(entry);
    if (onShow) onShow(entry.alert);
    if (answers.empty()) return ModalAlertRunner::kFirstButtonResponse;
    const int answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
};

class RecordingDesktop final : public app::DesktopServices {
 public:
  bool openUrl(const std::string& url) override {
    urls.push_back(url);
    return true;
  }
  // Mails are recorded with the URLs; with `mailFailure` set, the opener fails with it, from a
  // thread of its own when `mailFailsLater` (as the real opener reports its program's end).
  void openMail(const std::string& url, OpenFailed onFailure) override {
    urls.push_back(url);
    if (!mailFailure || !onFailure) return;
    if (mailFailsLater) {
      std::thread([&] { onFailure(*mailFailure); }).join();
    } else {
      onFailure(*mailFailure);
    }
  }
  bool openFolder(const std::filesystem::path& folder) override {
    folders.push_back(folder);
    return true;
  }

  std::optional<std::string> mailFailure;
  bool mailFailsLater = false;
  std::vector<std::string> urls;
  std::vector<std::filesystem::path> folders;
};

// Records the calls in a shared list of steps.
class RecordingSyncControl final : public app::SyncControl {
 public:
  explicit RecordingSyncControl(std::vector<std::string>& steps) : steps_(steps) {}

  void start() override { steps_.push_back("start"); }
  void pause(bool waitForSync) override { steps_.push_back(waitForSync ? "pause and wait" : "pause"); }
  void requestSync(SyncReason) override { steps_.push_back("request sync"); }

 private:
  std::vector<std::string>& steps_;
};

// Runs the events queued on the main thread now, as the event loop would.
inline void runPostedEvents() {
  for (int round = 0; round < 3; ++round) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace tessary::test
