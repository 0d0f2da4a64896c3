#pragma once

#include <QWidget>
#include <memory>

#include "accounts/login_process_coordinator.h"

namespace tessary::app {

// The sign-in sheet's folder step: where the sync folder goes. It shows the coordinator's folder
// when one is set, else a button that opens the folder chooser; the chosen location with "Tessary"
// appended becomes the coordinator's folder.
class FolderSelectionStage final : public QWidget {
  Q_OBJECT

 public:
  FolderSelectionStage(std::shared_ptr<LoginProcessCoordinator> coordinator, QWidget* parent);

  // "Choose location": opens the chooser on its own (not over the sheet); cancelling it changes
  // nothing, and a coordinator that refuses the folder is not told about (the button stays).
  void chooseLocation();

 private:
  std::shared_ptr<LoginProcessCoordinator> coordinator_;
};

}  // namespace tessary::app
