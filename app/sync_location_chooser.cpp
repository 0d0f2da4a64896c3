#include "app/sync_location_chooser.h"

#include <QDir>
#include <QMessageBox>

namespace tessary::app {

SyncLocationChooser::SyncLocationChooser(QWidget* parent) : QFileDialog(parent) {
  setObjectName("syncLocationChooser");
  // Qt's own dialog: a desktop portal's would bypass the check in accept().
  setOption(QFileDialog::DontUseNativeDialog, true);
  setFileMode(QFileDialog::Directory);
  setOption(QFileDialog::ShowDirsOnly, true);
  setOption(QFileDialog::ReadOnly, false);  // new folders can be made in it
  setWindowTitle(kMessage);
  setLabelText(QFileDialog::Accept, "Choose");
  // Not the working folder: started from a source checkout, an immediate "Choose" would put the
  // sync folder inside it.
  setDirectory(QDir::homePath());
}

bool SyncLocationChooser::holdsTessaryItem(const std::filesystem::path& location) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(location / "Tessary", error);
  // An item we cannot look at is not known to be absent.
  if (error && error != std::errc::no_such_file_or_directory) return true;
  return std::filesystem::exists(status);
}

void SyncLocationChooser::accept() {
  const auto selected = selectedFiles();
  if (selected.isEmpty()) return;
  const std::filesystem::path location = selected.first().toStdString();
  if (holdsTessaryItem(location)) {
    auto* refusal = new QMessageBox(QMessageBox::Warning, windowTitle(), kTessaryFolderAlreadyExists,
                                    QMessageBox::Ok, this);
    refusal->setObjectName("tessaryFolderExists");
    refusal->setTextFormat(Qt::PlainText);
    refusal->setAttribute(Qt::WA_DeleteOnClose);
    refusal->open();
    return;
  }
  chosen_ = location;
  QFileDialog::accept();
}

}  // namespace tessary::app
