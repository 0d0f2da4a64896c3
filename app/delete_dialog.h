#pragma once

#include <QPoint>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/main_actor.h"
#include "sync/delete_dialog_windows.h"

namespace tessary::app {

// The content of a delete dialog: the deleted items' names (the first 15, and how many more), a
// warning that depends on the offered options, and one button per option.
class DeleteDialogContent final : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::size_t kListedNames = 15;

  using ButtonAction = std::function<void(ConfirmationOption)>;

  DeleteDialogContent(const std::vector<std::string>& deletedItems, const std::set<ConfirmationOption>& enabledOptions,
                      ButtonAction buttonAction, QWidget* parent = nullptr);

  // The warning for a set of offered options; empty when neither deleting nor hiding is offered.
  static std::string warningText(const std::set<ConfirmationOption>& enabledOptions);
};

// One delete dialog: its window, titled "Are you sure?", placed in a cascade from the centre of the
// screen, and the answer of its first button press.
class DeleteDialog final : public QWidget {
  Q_OBJECT

 public:
  // `answers` must outlive the dialog; answers are handed over from a task on the main thread.
  DeleteDialog(DeleteDialogId id, const std::vector<std::string>& deletedItems,
               const std::set<ConfirmationOption>& enabledOptions, DeleteDialogAnswers& answers, MainActor& mainActor);

  const DeleteDialogId& id() const { return id_; }
  // Closes the window and hands the answer over; only the first call counts.
  void respond(ConfirmationOption option);

  // Where the next dialog's top-left corner goes; none before the first dialog of the process.
  static std::optional<QPoint> cascadePoint();
  static void resetCascadeForTests();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Escape closes the window as its close button does.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void place();

  DeleteDialogId id_;
  DeleteDialogAnswers& answers_;
  MainActor& mainActor_;
  bool answered_ = false;
};

// The delete dialog windows of the app: each one is kept until it was answered or closed.
class DeleteDialogs final : public DeleteDialogWindows {
 public:
  // `mainActor` must outlive the windows.
  explicit DeleteDialogs(MainActor& mainActor);
  ~DeleteDialogs() override;

  void open(const DeleteDialogId& dialogId, const std::vector<std::string>& deletedItems,
            const std::set<ConfirmationOption>& enabledOptions, DeleteDialogAnswers& answers) override;

  // The open dialogs by id.
  const std::map<DeleteDialogId, DeleteDialog*>& dialogs() const { return dialogs_; }

 private:
  MainActor& mainActor_;
  std::map<DeleteDialogId, DeleteDialog*> dialogs_;
};

}  // namespace tessary::app
