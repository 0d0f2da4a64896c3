#include "app/labels.h"

#include <QLabel>

namespace tessary::app {

QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

QLabel* headlineLabel(const QString& text, QWidget* parent) {
  auto* label = plainLabel(text, parent);
  auto font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

}  // namespace tessary::app
