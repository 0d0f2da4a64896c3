#include "app/delete_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "app/qt_main_actor.h"
#include "tests/ui/app_fakes.h"

namespace tessary::test {
namespace {

using app::DeleteDialog;
using Option = ConfirmationOption;

class RecordingAnswers final : public DeleteDialogAnswers {
 public:
  void answer(Option option, const DeleteDialogId& id) override { answers.emplace_back(id, option); }
  void closedWithoutAnswer(const DeleteDialogId& id) override { closed.push_back(id); }

  std::vector<std::pair<DeleteDialogId, Option>> answers;
  std::vector<DeleteDialogId> closed;
};

std::vector<std::string> names(std::size_t count) {
  std::vector<std::string> result;
  for (std::size_t index = 0; index < count; ++index) result.push_back("take " + std::to_string(index) + ".wav");
  return result;
}

// A button's title as the screen shows it: a button reads "&" in its text as the mark of its
// keyboard mnemonic (drawn as an underline under the next letter) and "&&" as one "&".
std::string shownTitle(const QString& text) {
  std::string shown;
  const std::string raw = text.toStdString();
  for (std::size_t at = 0; at < raw.size(); ++at) {
    if (raw[at] == '&' && ++at == raw.size()) break;
    shown += raw[at];
  }
  return shown;
}

std::vector<std::string> buttonsOf(const QWidget& dialog) {
  std::vector<std::string> titles;
  for (const auto* button : dialog.findChildren<QPushButton*>()) titles.push_back(shownTitle(button->text()));
  return titles;
}

class DeleteDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { DeleteDialog::resetCascadeForTests(); }

  app::QtMainActor mainActor;
  RecordingAnswers answers;
  app::DeleteDialogs windows{mainActor};
};

TEST_F(DeleteDialogTest, textsAndButtonsFollowTheOfferedOptions) {
  const struct {
    std::set<Option> options;
    std::vector<std::string> buttons;
    std::string warning;
  } cases[] = {
      {{Option::revert, Option::allow}, {"Cancel & Replace", "Delete"},
       "Warning: Deleting will remove items permanently, for all collaborators."},
      {{Option::revert, Option::allow, Option::hide}, {"Cancel & Replace", "Hide", "Delete"},
       "Warning: All files, comments and settings are permanently deleted if a project is deleted. Alternatively, "
       "you can hide them from your local folder, but they will remain in your account."},
      {{Option::revert, Option::hide}, {"Cancel & Replace", "Hide"},
       "Your project access is limited. You can hide them from your local folder, but they will remain in your "
       "account."},
      {{Option::revert}, {"Cancel & Replace"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.warning);
    DeleteDialog dialog("d", names(1), c.options, answers, mainActor);
    EXPECT_EQ(dialog.windowTitle(), "Are you sure?");
    EXPECT_EQ(buttonsOf(dialog), c.buttons);
    EXPECT_EQ(dialog.findChild<QLabel*>("warning")->text().toStdString(), c.warning);
  }
}

TEST_F(DeleteDialogTest, listsAtMostFifteenNamesLiterally) {
  for (std::size_t count : {1u, 15u, 16u, 40u}) {
    SCOPED_TRACE(count);
    auto deleted = names(count);
    deleted[0] = "<b>Band</b>";
    DeleteDialog dialog("d", deleted, {Option::revert, Option::allow}, answers, mainActor);
    const auto listed = dialog.findChildren<QLabel*>("deletedItem");
    ASSERT_EQ(listed.size(), static_cast<qsizetype>(std::min<std::size_t>(count, 15)));
    EXPECT_EQ(listed[0]->text(), "<b>Band</b>");
    EXPECT_EQ(listed[0]->textFormat(), Qt::PlainText);
    EXPECT_EQ(listed.back()->text().toStdString(), deleted[listed.size() - 1]);
    const auto* more = dialog.findChild<QLabel*>("otherItems");
    if (count <= 15) {
      EXPECT_EQ(more, nullptr);
    } else {
      ASSERT_NE(more, nullptr);
      EXPECT_EQ(more->text().toStdString(), "and " + std::to_string(count - 15) + " other items...");
    }
  }
}

TEST_F(DeleteDialogTest, onlyTheFirstButtonPressCountsAndClosesTheWindow) {
  windows.open("dialog-1", names(2), {Option::revert, Option::allow, Option::hide}, answers);
  auto* dialog = windows.dialogs().at("dialog-1");
  EXPECT_TRUE(dialog->isVisible());
  dialog->findChild<QPushButton*>("hideButton")->click();
  dialog->respond(Option::allow);
  EXPECT_TRUE(answers.answers.empty());  // handed over from a task on the main thread
  runPostedEvents();
  EXPECT_EQ(answers.answers, (std::vector<std::pair<DeleteDialogId, Option>>{{"dialog-1", Option::hide}}));
  EXPECT_TRUE(answers.closed.empty());
  EXPECT_TRUE(windows.dialogs().empty());
}

TEST_F(DeleteDialogTest, closingTheWindowGivesNoAnswer) {
  windows.open("dialog-2", names(1), {Option::revert, Option::allow}, answers);
  windows.dialogs().at("dialog-2")->close();
  runPostedEvents();
  EXPECT_TRUE(answers.answers.empty());
  EXPECT_EQ(answers.closed, std::vector<DeleteDialogId>{"dialog-2"});
}

// At shutdown the registry goes with dialogs still open: each is deleted, and each deletion makes
// the registry forget that dialog while it goes through them.
TEST_F(DeleteDialogTest, theRegistryDeletesItsOpenDialogsWhenItGoes) {
  QPointer<DeleteDialog> first;
  QPointer<DeleteDialog> second;
  {
    app::DeleteDialogs registry{mainActor};
    registry.open("dialog-a", names(1), {Option::revert, Option::allow}, answers);
    registry.open("dialog-b", names(2), {Option::revert, Option::hide}, answers);
    first = registry.dialogs().at("dialog-a");
    second = registry.dialogs().at("dialog-b");
  }
  EXPECT_TRUE(first.isNull());
  EXPECT_TRUE(second.isNull());
  runPostedEvents();
  EXPECT_TRUE(answers.answers.empty());
}

// Escape, wherever the focus is in the dialog, closes it as its close button does: no answer.
TEST_F(DeleteDialogTest, escapeClosesTheWindowWithoutAnAnswer) {
  windows.open("dialog-3", names(1), {Option::revert, Option::allow}, answers);
  QTest::keyClick(windows.dialogs().at("dialog-3")->findChild<QPushButton*>("deleteButton"), Qt::Key_Escape);
  runPostedEvents();
  EXPECT_TRUE(answers.answers.empty());
  EXPECT_EQ(answers.closed, std::vector<DeleteDialogId>{"dialog-3"});
  EXPECT_TRUE(windows.dialogs().empty());
}

TEST_F(DeleteDialogTest, dialogsCascadeFromTheCentreAndTheCascadeGoesOn) {
  DeleteDialog first("1", names(1), {Option::revert}, answers, mainActor);
  DeleteDialog second("2", names(1), {Option::revert}, answers, mainActor);
  DeleteDialog third("3", names(1), {Option::revert}, answers, mainActor);
  EXPECT_GT(second.pos().x(), first.pos().x());
  EXPECT_GT(second.pos().y(), first.pos().y());
  EXPECT_EQ(third.pos() - second.pos(), second.pos() - first.pos());
  const auto next = DeleteDialog::cascadePoint();
  ASSERT_TRUE(next);
  DeleteDialog later("4", names(1), {Option::revert}, answers, mainActor);
  EXPECT_EQ(later.pos(), *next);
}

}  // namespace
}  // namespace tessary::test
