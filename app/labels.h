#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace tessary::app {

// A label that shows its text literally, never as rich text (names, paths and addresses come from
// the server and the disk).
QLabel* plainLabel(const QString& text, QWidget* parent);
// A plain label in the headline font.
QLabel* headlineLabel(const QString& text, QWidget* parent);

}  // namespace tessary::app
