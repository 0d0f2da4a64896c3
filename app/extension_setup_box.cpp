#include "app/extension_setup_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "app/labels.h"

namespace tessary::app {

ExtensionSetupBox::ExtensionSetupBox(QWidget* parent) : QGroupBox("Enable system extension", parent) {
  setObjectName("extensionSetupBox");
  auto* row = new QHBoxLayout(this);
  auto* text = plainLabel("Tessary needs permission to display file statuses in finder", this);
  text->setWordWrap(true);
  row->addWidget(text, 1);
  auto* open = new QPushButton("Open system settings", this);
  open->setObjectName("openSystemSettingsButton");
  connect(open, &QPushButton::clicked, this, [this] { showHowToEnable(window()); });
  row->addWidget(open);
}

const char* ExtensionSetupBox::howToEnableText() {
  return "Tessary shows each file's sync status as an emblem in Files (Nautilus) through its Nautilus "
         "extension, which is not installed. Install it from the Tessary source folder (the module "
         "needs root):\n\n"
         "cmake --preset release && cmake --build --preset release\n"
         "sudo cmake --install build/release\n\n"
         "Then restart Files so that it loads the extension:\n\n"
         "nautilus -q";
}

void ExtensionSetupBox::showHowToEnable(QWidget* parent) {
  auto* how = new QMessageBox(QMessageBox::Information, "Enable system extension", howToEnableText(),
                              QMessageBox::Ok, parent);
  how->setObjectName("extensionSetupHelp");
  how->setTextFormat(Qt::PlainText);
  how->setTextInteractionFlags(Qt::TextSelectableByMouse);
  how->setAttribute(Qt::WA_DeleteOnClose);
  how->open();
}

}  // namespace tessary::app
