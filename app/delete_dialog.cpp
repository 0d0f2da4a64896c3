#include "app/delete_dialog.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <utility>

namespace tessary::app {
namespace {

// How far each dialog sits below and to the right of the one before.
constexpr int kCascadeStep = 24;

std::optional<QPoint> sharedCascadePoint;

QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  return line;
}

}  // namespace

std::string DeleteDialogContent::warningText(const std::set<ConfirmationOption>& enabledOptions) {
  const bool allow = enabledOptions.contains(ConfirmationOption::allow);
  const bool hide = enabledOptions.contains(ConfirmationOption::hide);
  if (allow && hide) {
    return "Warning: All files, comments and settings are permanently deleted if a project is deleted. "
           "Alternatively, you can hide them from your local folder, but they will remain in your account.";
  }
  if (allow) return "Warning: Deleting will remove items permanently, for all collaborators.";
  if (hide) {
    return "Your project access is limited. You can hide them from your local folder, but they will remain in "
           "your account.";
  }
  return "";
}

DeleteDialogContent::DeleteDialogContent(const std::vector<std::string>& deletedItems,
                                         const std::set<ConfirmationOption>& enabledOptions, ButtonAction buttonAction,
                                         QWidget* parent)
    : QWidget(parent) {
  setObjectName("deleteDialogContent");
  setMinimumWidth(500);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(plainLabel("You want to delete the following items:", this), 0, Qt::AlignHCenter);
  layout->addWidget(divider(this));
  for (std::size_t index = 0; index < deletedItems.size() && index < kListedNames; ++index) {
    auto* name = plainLabel(QString::fromStdString(deletedItems[index]), this);
    name->setObjectName("deletedItem");
    layout->addWidget(name, 0, Qt::AlignHCenter);
  }
  if (deletedItems.size() > kListedNames) {
    auto* more = plainLabel(QString("and %1 other items...").arg(static_cast<qlonglong>(deletedItems.size() - kListedNames)), this);
    more->setObjectName("otherItems");
    layout->addWidget(more, 0, Qt::AlignHCenter);
  }
  layout->addWidget(divider(this));
  auto* warning = plainLabel(QString::fromStdString(warningText(enabledOptions)), this);
  warning->setObjectName("warning");
  warning->setWordWrap(true);
  layout->addWidget(warning);

  auto* buttons = new QHBoxLayout;
  const auto addButton = [&](ConfirmationOption option, const char* title, const char* name) {
    auto* button = new QPushButton(title, this);
    button->setObjectName(name);
    connect(button, &QPushButton::clicked, this, [buttonAction, option] { buttonAction(option); });
    buttons->addWidget(button);
  };
  // A button reads a single "&" as the mark of its keyboard mnemonic; "&&" shows one "&".
  if (enabledOptions.contains(ConfirmationOption::revert)) addButton(ConfirmationOption::revert, "Cancel && Replace", "revertButton");
  buttons->addStretch();
  if (enabledOptions.contains(ConfirmationOption::hide)) addButton(ConfirmationOption::hide, "Hide", "hideButton");
  if (enabledOptions.contains(ConfirmationOption::allow)) addButton(ConfirmationOption::allow, "Delete", "deleteButton");
  layout->addLayout(buttons);
}

DeleteDialog::DeleteDialog(DeleteDialogId id, const std::vector<std::string>& deletedItems,
                           const std::set<ConfirmationOption>& enabledOptions, DeleteDialogAnswers& answers,
                           MainActor& mainActor)
    : id_(std::move(id)), answers_(answers), mainActor_(mainActor) {
  setObjectName("deleteDialog");
  setWindowTitle("Are you sure?");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(
      new DeleteDialogContent(deletedItems, enabledOptions, [this](ConfirmationOption option) { respond(option); }, this));
  resize(qMax(sizeHint().width(), 500), qMax(sizeHint().height(), 180));
  place();
}

void DeleteDialog::place() {
  QPoint start;
  if (sharedCascadePoint) {
    start = *sharedCascadePoint;
  } else if (const auto* screen = QGuiApplication::primaryScreen()) {
    start = screen->availableGeometry().center() - rect().center();
  }
  move(start);
  sharedCascadePoint = start + QPoint(kCascadeStep, kCascadeStep);
}

std::optional<QPoint> DeleteDialog::cascadePoint() { return sharedCascadePoint; }

void DeleteDialog::resetCascadeForTests() { sharedCascadePoint.reset(); }

void DeleteDialog::respond(ConfirmationOption option) {
  if (answered_) return;
  answered_ = true;
  close();
  mainActor_.post([&answers = answers_, option, id = id_] { answers.answer(option, id); });
}

void DeleteDialog::closeEvent(QCloseEvent* event) {
  if (!answered_) {
    answered_ = true;
    mainActor_.post([&answers = answers_, id = id_] { answers.closedWithoutAnswer(id); });
  }
  event->accept();
}

void DeleteDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

DeleteDialogs::DeleteDialogs(MainActor& mainActor) : mainActor_(mainActor) {}

DeleteDialogs::~DeleteDialogs() {
  // Each deletion erases its own entry through `destroyed`: walk a map that nothing erases from.
  const auto open = std::exchange(dialogs_, {});
  for (const auto& [id, dialog] : open) delete dialog;
}

void DeleteDialogs::open(const DeleteDialogId& dialogId, const std::vector<std::string>& deletedItems,
                         const std::set<ConfirmationOption>& enabledOptions, DeleteDialogAnswers& answers) {
  auto* dialog = new DeleteDialog(dialogId, deletedItems, enabledOptions, answers, mainActor_);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(dialog, &QObject::destroyed, [this, dialogId] { dialogs_.erase(dialogId); });
  dialogs_[dialogId] = dialog;
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

}  // namespace tessary::app
