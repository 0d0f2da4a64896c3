#include "app/folder_selection_stage.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/labels.h"
#include "app/sync_location_chooser.h"

namespace tessary::app {

FolderSelectionStage::FolderSelectionStage(std::shared_ptr<LoginProcessCoordinator> coordinator, QWidget* parent)
    : QWidget(parent), coordinator_(std::move(coordinator)) {
  setObjectName("folderSelectionStage");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* headline = headlineLabel("Tessary files will be synced to:", this);
  headline->setAlignment(Qt::AlignCenter);
  layout->addWidget(headline);
  if (const auto folder = coordinator_->syncDirectory()) {
    auto* path = plainLabel(QString::fromStdString(folder->string()), this);
    path->setObjectName("syncDirectoryPath");
    path->setAlignment(Qt::AlignCenter);
    path->setWordWrap(true);
    layout->addWidget(path);
    return;
  }
  auto* choose = new QPushButton("Choose location", this);
  choose->setObjectName("chooseLocationButton");
  connect(choose, &QPushButton::clicked, this, &FolderSelectionStage::chooseLocation);
  layout->addWidget(choose, 0, Qt::AlignHCenter);
  auto* note = plainLabel("(A Tessary folder will be created in the selected location)", this);
  note->setAlignment(Qt::AlignCenter);
  layout->addWidget(note);
}

void FolderSelectionStage::chooseLocation() {
  auto* chooser = new SyncLocationChooser;
  chooser->setAttribute(Qt::WA_DeleteOnClose);
  // The chooser may outlive this step (and the sheet): it keeps the coordinator.
  connect(chooser, &QFileDialog::accepted, chooser, [chooser, coordinator = coordinator_] {
    try {
      coordinator->setSyncDirectory(chooser->chosenLocation() / "Tessary");
    } catch (...) {
      // Out of order (the sheet moved on): nothing to do.
    }
  });
  chooser->show();
}

}  // namespace tessary::app
