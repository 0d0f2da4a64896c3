#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "accounts/login_process_coordinator.h"
#include "foundation/main_actor.h"
#include "foundation/task_runner.h"

class QLabel;
class QPushButton;

namespace tessary::app {

// The sign-in sheet's browser step: a button that starts the sign-in in the browser, and a line
// that shows while the app waits for the browser to come back.
class LoginStage final : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kWaitingText = "Waiting for browser authentication...";

  struct Dependencies {
    MainActor& mainActor;
    // Runs the sign-in, which blocks until the browser came back.
    TaskRunner& taskRunner;
    // Brings the main window to the front; main thread.
    std::function<void()> showMainWindow;
  };

  LoginStage(std::shared_ptr<LoginProcessCoordinator> coordinator, Dependencies dependencies, QWidget* parent);

  // "Launch browser to log in": signs in in a task. A failure or cancel is dropped (the coordinator
  // remembers it for the next sign-in) and the button is enabled again; either way the main window
  // comes to the front, which brings the user back from the browser. A task whose view is gone
  // leaves the view alone.
  void startLogin();

 private:
  void setWaiting(bool waiting);

  std::shared_ptr<LoginProcessCoordinator> coordinator_;
  Dependencies d_;
  QPushButton* launch_;
  QLabel* waiting_;
};

}  // namespace tessary::app
