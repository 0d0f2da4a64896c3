#pragma once

#include <QGroupBox>

namespace tessary::app {

// The box that asks the user to enable the file-manager extension. Nautilus has no settings pane
// for its extensions: its button opens a window that says how to install the module and restart
// Nautilus.
class ExtensionSetupBox final : public QGroupBox {
  Q_OBJECT

 public:
  explicit ExtensionSetupBox(QWidget* parent);

  // The window that says how; plain text, not modal.
  static void showHowToEnable(QWidget* parent);
  static const char* howToEnableText();
};

}  // namespace tessary::app
