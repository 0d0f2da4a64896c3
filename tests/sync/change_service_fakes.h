#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sync/confirmation_option.h"
#include "sync/delete_dialog_windows.h"
#include "sync/modal_alert_runner.h"
#include "sync/sync_requester.h"
#include "sync/storage_limit_alert.h"
#include "tests/sync/recording_analytics.h"

namespace tessary::test {

// Answers every alert with `response` and keeps what it was asked to show.
class RecordingAlertRunner final : public ModalAlertRunner {
 public:
  int runModalFromTask(const ModalAlert& alert) override {
    shown.push_back(alert);
    return response;
  }

  int response = kSecondButtonResponse;
  std::vector<ModalAlert> shown;
};

class RecordingAlertActions final : public StorageLimitAlertActions {
 public:
  void openPlanSelection() override { actions.push_back("plan selection"); }
  void pauseSyncingAndShowMainWindow() override { actions.push_back("pause"); }

  std::vector<std::string> actions;
};

// Stands in for the delete dialog windows: keeps every dialog it was asked to open, and presses its
// buttons or closes it when the test says so.
class FakeDeleteDialogWindows final : public DeleteDialogWindows {
 public:
  struct Dialog {
    DeleteDialogId id;
    std::vector<std::string> deletedItems;
    std::set<ConfirmationOption> enabledOptions;
  };

  void open(const DeleteDialogId& dialogId, const std::vector<std::string>& deletedItems,
            const std::set<ConfirmationOption>& enabledOptions, DeleteDialogAnswers& answers) override {
    {
      std::lock_guard lock(mutex_);
      if (failure) throw std::runtime_error(*failure);
      opened_.push_back({dialogId, deletedItems, enabledOptions});
      answers_ = &answers;
    }
    // A user quicker than the code that opened the window.
    if (answerAtOnce) answers.answer(*answerAtOnce, dialogId);
  }

  std::vector<Dialog> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  // The button of `option` in the `index`-th dialog opened.
  void press(std::size_t index, ConfirmationOption option) { answers().answer(option, opened().at(index).id); }
  // The `index`-th dialog's window closed without a button.
  void close(std::size_t index) { answers().closedWithoutAnswer(opened().at(index).id); }

  // Every dialog is answered with this before open returns.
  std::optional<ConfirmationOption> answerAtOnce;
  // Opening a window throws this text.
  std::optional<std::string> failure;

 private:
  DeleteDialogAnswers& answers() {
    std::lock_guard lock(mutex_);
    if (!answers_) throw std::logic_error("no dialog was opened");
    return *answers_;
  }

  mutable std::mutex mutex_;
  std::vector<Dialog> opened_;
  DeleteDialogAnswers* answers_ = nullptr;
};

class RecordingSyncRequester final : public SyncRequester {
 public:
  void requestSync(SyncReason reason) override {
    std::lock_guard lock(mutex_);
    requests_.push_back(reason);
  }
  std::vector<SyncReason> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<SyncReason> requests_;
};

}  // namespace tessary::test
