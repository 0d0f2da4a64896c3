#include "app/main_window.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/extension_setup_box.h"
#include "app/labels.h"
#include "app/sync_failure_text.h"

namespace tessary::app {
namespace {

constexpr int kIconWidth = 30;

QLabel* iconImage(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(QIcon(QString(":/icons/%1.svg").arg(name)).pixmap(kIconWidth, kIconWidth));
  label->setFixedWidth(kIconWidth);
  return label;
}

// What an icon-only button does, for the eye and for a screen reader.
void describe(QPushButton* button, const QString& what) {
  button->setToolTip(what);
  button->setAccessibleName(what);
}

QPushButton* iconButton(const char* name, const char* objectName, const QString& what, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setObjectName(objectName);
  button->setFlat(true);
  button->setIcon(QIcon(QString(":/icons/%1.svg").arg(name)));
  button->setIconSize(QSize(kIconWidth, kIconWidth));
  describe(button, what);
  // A flat button draws no focus of its own in every style: a frame shows where the keyboard is.
  button->setStyleSheet("QPushButton:focus { border: 2px solid palette(highlight); border-radius: 4px; }");
  return button;
}

// Hidden but keeping its place, as a view at opacity 0.
void keepPlaceWhenHidden(QWidget* widget) {
  auto policy = widget->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  widget->setSizePolicy(policy);
}

QString byteCount(const std::optional<std::int64_t>& bytes) {
  if (!bytes) return "??";
  return QLocale().formattedDataSize(*bytes, 1, QLocale::DataSizeSIFormat);
}

}  // namespace

MainWindow::MainWindow(Dependencies d)
    : user_(d.user),
      sync_(d.sync),
      session_(d.session),
      control_(d.control),
      makeCoordinator_(std::move(d.makeCoordinator)),
      sheetDependencies_(std::move(d.sheet)),
      loginContext_(makeCoordinator_()) {
  setObjectName("mainWindow");
  setMinimumSize(600, 350);
  auto* layout = new QVBoxLayout(this);
  auto* logo = new QLabel(this);
  logo->setObjectName("logo");
  logo->setPixmap(QIcon(":/images/horizontal-fernquill.svg").pixmap(300, 80));
  logo->setAlignment(Qt::AlignCenter);
  layout->addWidget(logo);

  auto* columns = new QHBoxLayout;
  auto* accountColumn = new QWidget(this);
  accountColumn->setObjectName("loginStatusView");
  accountColumn->setMinimumWidth(250);
  auto* accountLayout = new QVBoxLayout(accountColumn);
  accountPages_ = new QStackedWidget(accountColumn);
  // As tall as the shown page: the column's stretch below takes the rest.
  accountPages_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  signedOutPage_ = buildSignedOutPage();
  signedInPage_ = buildSignedInPage();
  accountPages_->addWidget(signedOutPage_);
  accountPages_->addWidget(signedInPage_);
  accountLayout->addWidget(accountPages_);
  auto* feedbackRow = new QHBoxLayout;
  feedbackRow->setContentsMargins(0, 8, 0, 0);
  feedbackRow->addWidget(iconImage("mail", accountColumn));
  auto* feedback = new QPushButton("Send feedback", accountColumn);
  feedback->setObjectName("feedbackButton");
  connect(feedback, &QPushButton::clicked, this, [this] { session_.sendSupportEmail(); });
  feedbackRow->addWidget(feedback);
  feedbackRow->addStretch();
  accountLayout->addLayout(feedbackRow);
  accountLayout->addStretch();
  columns->addWidget(accountColumn);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::VLine);
  columns->addWidget(divider);
  auto* syncColumn = new QWidget(this);
  syncColumn->setObjectName("syncStatusView");
  syncColumn->setMinimumWidth(250);
  columns->addWidget(syncColumn);
  layout->addLayout(columns);

  auto* syncLayout = new QVBoxLayout(syncColumn);
  auto* folderRow = new QHBoxLayout;
  auto* folderText = new QVBoxLayout;
  folderText->addWidget(headlineLabel("Tessary folder:", syncColumn));
  syncPath_ = plainLabel({}, syncColumn);
  syncPath_->setObjectName("syncPath");
  folderText->addWidget(syncPath_);
  folderRow->addLayout(folderText);
  folderRow->addStretch();
  auto* openFolder = iconButton("folder.open", "openFolderButton", "Open Tessary folder", syncColumn);
  connect(openFolder, &QPushButton::clicked, this, [this] { session_.openSyncFolder(); });
  folderRow->addWidget(openFolder);
  syncLayout->addLayout(folderRow);

  auto* switchRow = new QHBoxLayout;
  syncSwitch_ = plainLabel({}, syncColumn);
  syncSwitch_->setObjectName("syncSwitch");
  switchRow->addWidget(syncSwitch_);
  switchRow->addStretch();
  pausePlay_ = iconButton("pause.circle", "pausePlayButton", "Pause sync", syncColumn);
  connect(pausePlay_, &QPushButton::clicked, this, [this] {
    if (sync_.isActive()) {
      control_.pause(false);
    } else {
      control_.start();
    }
  });
  switchRow->addWidget(pausePlay_);
  syncLayout->addLayout(switchRow);

  auto* lastSyncRow = new QHBoxLayout;
  lastSync_ = plainLabel({}, syncColumn);
  lastSync_->setObjectName("lastSync");
  lastSyncRow->addWidget(lastSync_);
  lastSyncRow->addStretch();
  syncNow_ = iconButton("sync", "syncNowButton", "Sync now", syncColumn);
  keepPlaceWhenHidden(syncNow_);
  connect(syncNow_, &QPushButton::clicked, this, [this] { control_.requestSync(SyncReason::userInput); });
  lastSyncRow->addWidget(syncNow_);
  syncLayout->addLayout(lastSyncRow);
  syncFailure_ = plainLabel({}, syncColumn);
  syncFailure_->setObjectName("syncFailure");
  syncFailure_->setWordWrap(true);
  syncLayout->addWidget(syncFailure_);
  syncLayout->addStretch();

  // Read once: the box stays until the app restarts, even once the extension is installed.
  if (!d.isExtensionEnabled()) layout->addWidget(new ExtensionSetupBox(this));

  userSubscription_ = user_.subscribe([this](UserObserver::Field) { refresh(); });
  syncListener_ = sync_.addListener([this] { refresh(); });
  refresh();
}

MainWindow::~MainWindow() {
  user_.unsubscribe(userSubscription_);
  sync_.removeListener(syncListener_);
}

void MainWindow::openLoginSheet() {
  loginContext_ = makeCoordinator_();
  loginSheet_ = new LoginSheet(loginContext_, sheetDependencies_, this);
  loginSheet_->setAttribute(Qt::WA_DeleteOnClose);
  loginSheet_->open();
}

void MainWindow::refresh() {
  refreshAccountColumn();
  refreshSyncColumn();
}

namespace {

// A page's rows at its top, without margins of its own: the column's layout spaces them.
QVBoxLayout* pageLayout(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  return layout;
}

// The lock icon and a button, as one row.
QPushButton* lockRow(const QString& title, const char* objectName, QVBoxLayout* layout, QWidget* page) {
  auto* row = new QHBoxLayout;
  row->addWidget(iconImage("shield.lock", page));
  auto* button = new QPushButton(title, page);
  button->setObjectName(objectName);
  row->addWidget(button);
  row->addStretch();
  layout->addLayout(row);
  return button;
}

}  // namespace

QWidget* MainWindow::buildSignedOutPage() {
  auto* page = new QWidget(accountPages_);
  page->setObjectName("signedOutPage");
  auto* layout = pageLayout(page);
  auto* logIn = lockRow("Log in", "logInButton", layout, page);
  connect(logIn, &QPushButton::clicked, this, &MainWindow::openLoginSheet);
  return page;
}

QWidget* MainWindow::buildSignedInPage() {
  auto* page = new QWidget(accountPages_);
  page->setObjectName("signedInPage");
  auto* layout = pageLayout(page);
  greeting_ = plainLabel({}, page);
  greeting_->setObjectName("greeting");
  layout->addWidget(greeting_);
  email_ = plainLabel({}, page);
  email_->setObjectName("email");
  keepPlaceWhenHidden(email_);
  layout->addWidget(email_);
  auto* storageRow = new QHBoxLayout;
  storageUsage_ = plainLabel({}, page);
  storageUsage_->setObjectName("storageUsage");
  storageRow->addWidget(storageUsage_);
  auto* plans = new QPushButton("Plans", page);
  connect(plans, &QPushButton::clicked, this, [this] { session_.openPlanSelection(); });
  storageRow->addWidget(plans);
  layout->addLayout(storageRow);
  storageAmounts_ = plainLabel({}, page);
  storageAmounts_->setObjectName("storageAmounts");
  layout->addWidget(storageAmounts_);
  auto* logOut = lockRow("Log out", "logOutButton", layout, page);
  connect(logOut, &QPushButton::clicked, this, [this] { session_.logOut(false); });
  return page;
}

void MainWindow::showAccountPage(QWidget* page) {
  // A stack is as tall as its tallest page unless the others are ignored: the feedback row then
  // follows the shown page's rows directly.
  for (int index = 0; index < accountPages_->count(); ++index) {
    auto* each = accountPages_->widget(index);
    const auto policy = each == page ? QSizePolicy::Preferred : QSizePolicy::Ignored;
    each->setSizePolicy(policy, policy);
  }
  accountPages_->setCurrentWidget(page);
}

void MainWindow::refreshAccountColumn() {
  if (!user_.isLoggedIn()) {
    showAccountPage(signedOutPage_);
    return;
  }
  greeting_->setText("Hello, " + QString::fromStdString(user_.displayName().value_or("Tessary user")));
  email_->setText("(" + QString::fromStdString(user_.email().value_or("")) + ")");
  // A profile without an e-mail is stored with an empty one; either way there is none to show.
  email_->setVisible(user_.email().has_value() && !user_.email()->empty());
  storageUsage_->setText("Storage usage: " + QString::fromStdString(user_.storageUsageText()) + "%");
  storageAmounts_->setText("(" + byteCount(user_.storageUsed()) + " of " + byteCount(user_.storageLimit()) + ")");
  showAccountPage(signedInPage_);
}

void MainWindow::refreshSyncColumn() {
  syncPath_->setText(user_.syncPath() ? QString::fromStdString(*user_.syncPath()) : "(log in to set folder)");
  syncSwitch_->setText(QString("Sync is ") + (sync_.isActive() ? "on" : "off"));
  pausePlay_->setIcon(QIcon(sync_.isActive() ? ":/icons/pause.circle.svg" : ":/icons/play.circle.svg"));
  describe(pausePlay_, sync_.isActive() ? "Pause sync" : "Resume sync");
  if (sync_.isPerformingSync()) {
    lastSync_->setText("Syncing now");
  } else if (const auto last = sync_.lastSync()) {
    const auto when = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(last->time_since_epoch()).count());
    const QLocale locale;
    lastSync_->setText("Last synced: " + locale.toString(when.date(), QLocale::ShortFormat) + " " +
                       locale.toString(when.time(), QLocale::ShortFormat));
  } else {
    lastSync_->setText("Last synced: unknown");
  }
  syncNow_->setVisible(sync_.isActive() && !sync_.isPerformingSync());
  const QString failure = syncFailureText(sync_);
  syncFailure_->setText(failure);
  syncFailure_->setVisible(!failure.isEmpty());
}

}  // namespace tessary::app
