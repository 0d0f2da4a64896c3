#pragma once

#include <memory>

#include "foundation/main_actor.h"
#include "sync/modal_alert_runner.h"

class QMessageBox;

namespace tessary::app {

enum class AlertStyle { informational, critical };

// Shows alerts modally: on the main thread inside a menu action (runModal), or for work on another
// thread, which waits for the answer (runModalFromTask). Answers are 1000 for the first button,
// 1001 for the second, 1002 for the third; closing the alert otherwise answers 0.
class AlertPresenter : public ModalAlertRunner {
 public:
  static constexpr int kNoButtonResponse = 0;

  // Main thread only.
  virtual int runModal(const ModalAlert& alert, AlertStyle style = AlertStyle::informational) = 0;
};

// Alerts as QMessageBox windows.
class QtAlertPresenter final : public AlertPresenter {
 public:
  // `mainActor` must outlive the presenter.
  explicit QtAlertPresenter(MainActor& mainActor);

  int runModal(const ModalAlert& alert, AlertStyle style) override;
  // Throws std::logic_error on the main thread, whose event loop must stay free to run the alert.
  int runModalFromTask(const ModalAlert& alert) override;

  // The message box for `alert`, its buttons in order and every text shown as plain text.
  static std::unique_ptr<QMessageBox> makeMessageBox(const ModalAlert& alert, AlertStyle style);
  // The answer for the button that closed `box`.
  static int responseOf(const QMessageBox& box);

 private:
  MainActor& mainActor_;
};

}  // namespace tessary::app
