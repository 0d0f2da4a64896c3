#include "app/login_stage.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/labels.h"

namespace tessary::app {

LoginStage::LoginStage(std::shared_ptr<LoginProcessCoordinator> coordinator, Dependencies dependencies,
                       QWidget* parent)
    : QWidget(parent), coordinator_(std::move(coordinator)), d_(std::move(dependencies)) {
  setObjectName("loginStage");
  auto* layout = new QVBoxLayout(this);
  auto* headline = headlineLabel("Connect your Tessary account", this);
  headline->setAlignment(Qt::AlignCenter);
  layout->addWidget(headline);
  auto* explanation = plainLabel(
      "You'll be asked to login in a separate window. The browser will redirect back to Tessary afterward.", this);
  explanation->setWordWrap(true);
  explanation->setAlignment(Qt::AlignCenter);
  layout->addWidget(explanation);
  launch_ = new QPushButton("Launch browser to log in", this);
  launch_->setObjectName("launchBrowserButton");
  connect(launch_, &QPushButton::clicked, this, &LoginStage::startLogin);
  layout->addWidget(launch_, 0, Qt::AlignHCenter);
  waiting_ = plainLabel(kWaitingText, this);
  waiting_->setObjectName("waitingForBrowser");
  waiting_->setAlignment(Qt::AlignCenter);
  // Hidden, it keeps its place, so the sheet does not jump.
  auto policy = waiting_->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  waiting_->setSizePolicy(policy);
  layout->addWidget(waiting_);
  setWaiting(false);
}

void LoginStage::setWaiting(bool waiting) {
  launch_->setEnabled(!waiting);
  waiting_->setVisible(waiting);
}

void LoginStage::startLogin() {
  setWaiting(true);
  d_.taskRunner.post([coordinator = coordinator_, view = QPointer<LoginStage>(this), mainActor = &d_.mainActor,
                      showMainWindow = d_.showMainWindow]() mutable {
    try {
      coordinator->startLogin();
    } catch (...) {
      // Dropped: the coordinator chooses the browser for the next sign-in after a failure.
    }
    // The coordinator goes back to the main thread, where its owner releases it.
    mainActor->post([coordinator = std::move(coordinator), view = std::move(view), showMainWindow] {
      if (view) view->setWaiting(false);
      showMainWindow();
    });
  });
}

}  // namespace tessary::app
