#include "app/top_menu.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <utility>

namespace tessary::app {
namespace {

TopMenu* sharedMenu = nullptr;

}  // namespace

TopMenu::TopMenu(Dependencies dependencies)
    : d_(std::move(dependencies)), menu_(new QMenu), statusItem_(new QSystemTrayIcon(this)) {
  statusItem_->setIcon(d_.icon);
  statusItem_->setToolTip("Tessary");
  statusItem_->setContextMenu(menu_);
  // A tray shows the context menu on a right click only; a plain click opens it too, as a click on
  // a menu-bar item does.
  connect(statusItem_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
  });
  menu_->setObjectName("topMenu");
  connect(menu_, &QMenu::aboutToShow, this,
          [this] { updateSecretItems(QGuiApplication::queryKeyboardModifiers()); });

  addItem("About Tessary", &TopMenu::showAboutWindow, {}, false);
  addItem("Open Tessary files", &TopMenu::openSyncFolder, {}, false);
  addItem("Settings", &TopMenu::showMainWindow, QKeySequence(Qt::CTRL | Qt::Key_Comma), false);
  menu_->addSeparator();
  addItem("Email support", &TopMenu::sendSupportEmail, {}, false);
  addItem("Reset all data", &TopMenu::resetAndClearData, {}, true);
  addItem("Send debug report", &TopMenu::sendDebugBundle, {}, true);
  menu_->addSeparator();
  accountItem_ = addItem("Log out", &TopMenu::logOutOrIn, {}, false);
  userSubscription_ = d_.user.subscribe([this](UserObserver::Field field) {
    if (field == UserObserver::Field::isLoggedIn) refreshAccountItem();
  });
  refreshAccountItem();
  auto* quit = menu_->addAction("Quit");
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(quit, &QAction::triggered, this, [this] { d_.quit(); });

  statusItem_->show();
  sharedMenu = this;
}

TopMenu::~TopMenu() {
  d_.user.unsubscribe(userSubscription_);
  if (sharedMenu == this) sharedMenu = nullptr;
  delete menu_;
}

TopMenu* TopMenu::shared() { return sharedMenu; }

QAction* TopMenu::addItem(const char* title, void (TopMenu::*action)(), const QKeySequence& shortcut, bool secret) {
  auto* item = menu_->addAction(title);
  if (!shortcut.isEmpty()) item->setShortcut(shortcut);
  connect(item, &QAction::triggered, this, action);
  if (secret) {
    item->setVisible(false);
    secretItems_.push_back(item);
  }
  return item;
}

void TopMenu::updateSecretItems(Qt::KeyboardModifiers modifiers) {
  const bool show = modifiers.testFlag(Qt::AltModifier);
  for (auto* item : secretItems_) item->setVisible(show);
}

void TopMenu::showAboutWindow() { d_.showAbout(); }

void TopMenu::showMainWindow() {
  d_.mainActor.post([show = d_.showMainWindow] { show(); });
}

void TopMenu::openSyncFolder() { d_.session.openSyncFolder(); }

void TopMenu::sendSupportEmail() { d_.session.sendSupportEmail(); }

void TopMenu::resetAndClearData() {
  const int response = d_.alerts.runModal({kResetMessage, kResetInformative, {"Cancel", "Reset Data"}},
                                          AlertStyle::critical);
  if (response != ModalAlertRunner::kSecondButtonResponse) return;
  d_.session.startReset();
}

void TopMenu::sendDebugBundle() { d_.sendDebugReport(); }

void TopMenu::logOut() { d_.session.logOut(true); }

void TopMenu::logOutOrIn() {
  if (d_.user.isLoggedIn()) {
    logOut();
  } else {
    d_.mainActor.post([signIn = d_.signIn] { signIn(); });
  }
}

void TopMenu::refreshAccountItem() { accountItem_->setText(d_.user.isLoggedIn() ? "Log out" : "Log in"); }

}  // namespace tessary::app
