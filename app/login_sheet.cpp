#include "app/login_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <filesystem>
#include <string>

#include "accounts/fallback_auth_user_agent.h"
#include "app/folder_selection_stage.h"
#include "app/labels.h"
#include "app/login_stage.h"
#include "foundation/error_description.h"
#include "foundation/log.h"

namespace tessary::app {

using Stage = LoginProcessCoordinator::Stage;

LoginSheet::LoginSheet(std::shared_ptr<LoginProcessCoordinator> coordinator, Dependencies dependencies,
                       QWidget* parent)
    : QDialog(parent), coordinator_(std::move(coordinator)), d_(std::move(dependencies)) {
  setObjectName("loginSheet");
  setWindowTitle("Log in");
  setWindowModality(Qt::WindowModal);
  setMinimumSize(450, 200);
  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  stepHolder_ = new QVBoxLayout;
  layout->addLayout(stepHolder_);
  error_ = plainLabel({}, this);
  error_->setObjectName("loginError");
  error_->setStyleSheet("color: red");
  error_->setAlignment(Qt::AlignCenter);
  error_->hide();
  layout->addWidget(error_);
  errorCause_ = plainLabel({}, this);
  errorCause_->setObjectName("loginErrorCause");
  errorCause_->setAlignment(Qt::AlignCenter);
  errorCause_->setWordWrap(true);
  errorCause_->hide();
  layout->addWidget(errorCause_);
  layout->addStretch();
  auto* buttons = new QHBoxLayout;
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("cancelButton");
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &LoginSheet::cancelLogin);
  buttons->addWidget(cancel);
  buttons->addStretch();
  done_ = new QPushButton("Done", this);
  done_->setObjectName("doneButton");
  done_->setAutoDefault(false);
  connect(done_, &QPushButton::clicked, this, &LoginSheet::finishLogin);
  buttons->addWidget(done_);
  layout->addLayout(buttons);

  subscription_ = coordinator_->subscribe([this](Stage stage) { showStage(stage); });
  showStage(coordinator_->stage());
}

LoginSheet::~LoginSheet() { coordinator_->unsubscribe(subscription_); }

void LoginSheet::showStage(Stage stage) {
  // Each stage has its own step; a step is made anew only when the stage changed, so that a
  // browser step keeps its waiting state.
  if (!stepShown_ || stage != shownStage_) {
    if (step_) {
      step_->hide();
      step_->deleteLater();
      step_ = nullptr;
    }
    if (stage == Stage::notStarted) {
      step_ = new LoginStage(coordinator_, {d_.mainActor, d_.taskRunner, d_.showMainWindow}, this);
    } else if (stage == Stage::waitingForDirectory || stage == Stage::hasDirectory) {
      step_ = new FolderSelectionStage(coordinator_, this);
    }
    if (step_) stepHolder_->addWidget(step_);
    stepShown_ = true;
    shownStage_ = stage;
  }
  updateDone();
}

void LoginSheet::updateDone() { done_->setEnabled(shownStage_ == Stage::hasDirectory && !finishing_); }

void LoginSheet::showError(const QString& text, const QString& cause) {
  error_->setText(text);
  error_->setVisible(!text.isEmpty());
  errorCause_->setText(cause);
  errorCause_->setVisible(!cause.isEmpty());
}

namespace {

// What the user can act on: the folder that could not be made, and why. Other failures have no
// cause shown beyond the message.
std::string failureCause(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::filesystem::filesystem_error& error) {
    return "The folder " + error.path1().string() + " could not be made: " + error.code().message();
  } catch (...) {
    return {};
  }
}

// Why the sign-in was not saved, and what that means for the next start.
std::string signInNotSavedText(const LoginProcessCoordinator::CredentialsNotKept& notKept) {
  const std::string consequence = "You will have to log in again the next time Tessary starts.";
  if (notKept.noKeyringService) {
    return "No keyring service (Secret Service) is running in this session, so Tessary cannot keep your "
           "sign-in. " + consequence;
  }
  return "The keyring did not keep it: " + notKept.reason + ". " + consequence;
}

}  // namespace

void LoginSheet::finishLogin() {
  if (finishing_) return;
  finishing_ = true;
  updateDone();
  d_.taskRunner.post([coordinator = coordinator_, sheet = QPointer<LoginSheet>(this), d = d_]() mutable {
    bool finished = false;
    std::string cause;
    try {
      coordinator->finalizeLogin();
      finished = true;
    } catch (const std::exception& failure) {
      Log::ui().notice("Could not finalize log in", descriptionForLog(failure));
      cause = failureCause(std::current_exception());
    } catch (...) {
      Log::ui().notice("Could not finalize log in", descriptionForLog(std::current_exception()));
    }
    if (finished) d.sync.start();
    const auto notKept = finished ? coordinator->credentialsNotKept() : std::nullopt;
    // The coordinator goes back to the main thread, where its owner releases it. A stage change
    // the step made was posted before this, so Done follows the stage it left.
    d.mainActor.post([coordinator = std::move(coordinator), sheet = std::move(sheet), finished,
                      cause = std::move(cause), openSyncFolder = d.openSyncFolder, notKept, &alerts = d.alerts] {
      if (sheet) {
        sheet->finishing_ = false;
        sheet->updateDone();
      }
      if (!finished) {
        if (sheet) sheet->showError(kFinalizeFailed, QString::fromStdString(cause));
        return;
      }
      // A sheet that was cancelled meanwhile is gone; the folder shows all the same.
      if (sheet) sheet->accept();
      openSyncFolder();
      if (notKept) alerts.runModal({kSignInNotSaved, signInNotSavedText(*notKept), {"OK"}});
    });
  });
}

void LoginSheet::cancelLogin() {
  QDialog::reject();
  if (FallbackAuthUserAgent::current()) {
    FallbackAuthUserAgent::clearCurrent();
    d_.cancelBrowserSignIn();
  }
  d_.attempts.recordCancel();
}

void LoginSheet::reject() { cancelLogin(); }

}  // namespace tessary::app
