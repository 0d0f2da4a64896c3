#include "app/main_window.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/extension_setup_box.h"
#include "app/labels.h"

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
  accountColumn_ = new QWidget(this);
  accountColumn_->setObjectName("loginStatusView");
  accountColumn_->setMinimumWidth(250);
  accountLayout_ = new QVBoxLayout(accountColumn_);
  columns->addWidget(accountColumn_);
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
  buildAccountColumn();
  buildSyncColumn();
}

namespace {

// Out of the window at once; deleted later, as it may be the button whose click is being handled.
void discard(QWidget* widget) {
  widget->hide();
  widget->setParent(nullptr);
  widget->deleteLater();
}

}  // namespace

void MainWindow::buildAccountColumn() {
  while (auto* item = accountLayout_->takeAt(0)) {
    if (auto* widget = item->widget()) discard(widget);
    if (auto* inner = item->layout()) {
      while (auto* innerItem = inner->takeAt(0)) {
        if (auto* widget = innerItem->widget()) discard(widget);
        delete innerItem;
      }
    }
    delete item;
  }
  auto* column = accountColumn_;
  if (!user_.isLoggedIn()) {
    auto* logInRow = new QHBoxLayout;
    logInRow->addWidget(iconImage("shield.lock", column));
    auto* logIn = new QPushButton("Log in", column);
    logIn->setObjectName("logInButton");
    connect(logIn, &QPushButton::clicked, this, &MainWindow::openLoginSheet);
    logInRow->addWidget(logIn);
    logInRow->addStretch();
    accountLayout_->addLayout(logInRow);
  } else {
    auto* greeting = plainLabel(
        "Hello, " + QString::fromStdString(user_.displayName().value_or("Tessary user")), column);
    greeting->setObjectName("greeting");
    accountLayout_->addWidget(greeting);
    auto* email = plainLabel("(" + QString::fromStdString(user_.email().value_or("")) + ")", column);
    email->setObjectName("email");
    keepPlaceWhenHidden(email);
    // A profile without an e-mail is stored with an empty one; either way there is none to show.
    email->setVisible(user_.email().has_value() && !user_.email()->empty());
    accountLayout_->addWidget(email);
    auto* storageRow = new QHBoxLayout;
    auto* usage = plainLabel("Storage usage: " + QString::fromStdString(user_.storageUsageText()) + "%", column);
    usage->setObjectName("storageUsage");
    storageRow->addWidget(usage);
    auto* plans = new QPushButton("Plans", column);
    connect(plans, &QPushButton::clicked, this, [this] { session_.openPlanSelection(); });
    storageRow->addWidget(plans);
    accountLayout_->addLayout(storageRow);
    auto* amounts = plainLabel(
        "(" + byteCount(user_.storageUsed()) + " of " + byteCount(user_.storageLimit()) + ")", column);
    amounts->setObjectName("storageAmounts");
    accountLayout_->addWidget(amounts);
    auto* logOutRow = new QHBoxLayout;
    logOutRow->addWidget(iconImage("shield.lock", column));
    auto* logOut = new QPushButton("Log out", column);
    logOut->setObjectName("logOutButton");
    connect(logOut, &QPushButton::clicked, this, [this] { session_.logOut(false); });
    logOutRow->addWidget(logOut);
    logOutRow->addStretch();
    accountLayout_->addLayout(logOutRow);
  }
  auto* feedbackRow = new QHBoxLayout;
  feedbackRow->setContentsMargins(0, 8, 0, 0);
  feedbackRow->addWidget(iconImage("mail", column));
  auto* feedback = new QPushButton("Send feedback", column);
  feedback->setObjectName("feedbackButton");
  connect(feedback, &QPushButton::clicked, this, [this] { session_.sendSupportEmail(); });
  feedbackRow->addWidget(feedback);
  feedbackRow->addStretch();
  accountLayout_->addLayout(feedbackRow);
  accountLayout_->addStretch();
}

void MainWindow::buildSyncColumn() {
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
}

}  // namespace tessary::app
