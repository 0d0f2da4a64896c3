#include "app/alert_presenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <stdexcept>

namespace tessary::app {

QtAlertPresenter::QtAlertPresenter(MainActor& mainActor) : mainActor_(mainActor) {}

std::unique_ptr<QMessageBox> QtAlertPresenter::makeMessageBox(const ModalAlert& alert, AlertStyle style) {
  auto box = std::make_unique<QMessageBox>();
  box->setIcon(style == AlertStyle::critical ? QMessageBox::Critical : QMessageBox::Information);
  box->setWindowTitle(QApplication::applicationDisplayName());
  box->setTextFormat(Qt::PlainText);
  box->setText(QString::fromStdString(alert.messageText));
  box->setInformativeText(QString::fromStdString(alert.informativeText));
  // The informative label does not follow setTextFormat; a server's or a file's text must never be
  // read as markup.
  if (auto* informative = box->findChild<QLabel*>("qt_msgbox_informativelabel")) {
    informative->setTextFormat(Qt::PlainText);
  }
  for (std::size_t index = 0; index < alert.buttons.size(); ++index) {
    // One role for all keeps the buttons in the order given.
    auto* button = box->addButton(QString::fromStdString(alert.buttons[index]), QMessageBox::ActionRole);
    button->setProperty("tessaryResponse", ModalAlertRunner::kFirstButtonResponse + static_cast<int>(index));
    if (index == 0) box->setDefaultButton(button);
  }
  return box;
}

int QtAlertPresenter::responseOf(const QMessageBox& box) {
  const auto* clicked = box.clickedButton();
  if (clicked == nullptr) return kNoButtonResponse;
  const auto response = clicked->property("tessaryResponse");
  return response.isValid() ? response.toInt() : kNoButtonResponse;
}

int QtAlertPresenter::runModal(const ModalAlert& alert, AlertStyle style) {
  auto box = makeMessageBox(alert, style);
  box->exec();
  return responseOf(*box);
}

int QtAlertPresenter::runModalFromTask(const ModalAlert& alert) {
  if (mainActor_.isMainThread()) throw std::logic_error("runModalFromTask on the main thread");
  return mainActor_.invoke([&] { return runModal(alert, AlertStyle::informational); });
}

}  // namespace tessary::app
