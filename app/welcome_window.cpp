#include "app/welcome_window.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

namespace tessary::app {
namespace {

QLabel* text(const QString& content, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(content);
  label->setWordWrap(true);
  return label;
}

// A line of our own text with links; only the labels are links, the words around them plain text.
QLabel* linkLine(const QString& html, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::RichText);
  label->setText(html);
  label->setWordWrap(true);
  label->setOpenExternalLinks(true);
  label->setTextInteractionFlags(Qt::TextBrowserInteraction);
  return label;
}

QString link(const std::string& target, const char* label) {
  return QString("<a href=\"%1\">%2</a>").arg(QString::fromStdString(target).toHtmlEscaped(), label);
}

QWidget* bullet(QWidget* content, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 2, 0, 2);
  auto* dot = new QLabel(QString(QChar(0x25CF)), row);
  dot->setAlignment(Qt::AlignTop);
  layout->addWidget(dot);
  content->setParent(row);
  layout->addWidget(content, 1);
  return row;
}

}  // namespace

WelcomeWindow::WelcomeWindow(const Links& links) {
  setObjectName("welcomeWindow");
  setMinimumSize(600, 400);
  auto* layout = new QVBoxLayout(this);

  auto* title = text("Welcome to Tessary!", this);
  auto titleFont = title->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
  titleFont.setBold(true);
  title->setFont(titleFont);
  title->setAlignment(Qt::AlignCenter);
  layout->addWidget(title);
  auto* headline = text(QString::fromUtf8("It looks like you haven\u2019t uploaded any files yet, let us help you get started!"), this);
  auto headlineFont = headline->font();
  headlineFont.setBold(true);
  headline->setFont(headlineFont);
  headline->setAlignment(Qt::AlignCenter);
  layout->addWidget(headline);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  layout->addWidget(divider);
  layout->addWidget(text("You can drag and drop files and folders into the local Tessary folder and we will sync them "
                         "to your account.", this));

  auto* middle = new QHBoxLayout;
  auto* bullets = new QVBoxLayout;
  bullets->setContentsMargins(12, 0, 12, 0);
  bullets->addWidget(bullet(text("Files that you upload will appear in the Scrap box (your personal library) of the "
                                 "web app.", this), this));
  bullets->addWidget(bullet(text("If you upload a folder (with files), a project that includes those files is "
                                 "created.", this), this));
  auto* invite = linkLine("You can " + link(links.webApp, "log into the web app") +
                              " to invite artists to work with you on your projects.", this);
  invite->setObjectName("webAppLine");
  bullets->addWidget(bullet(invite, this));
  middle->addLayout(bullets, 1);
  auto* image = new QLabel(this);
  image->setPixmap(QIcon(":/images/file-listing.svg").pixmap(200, 160));
  image->setFixedWidth(200);
  middle->addWidget(image);
  layout->addLayout(middle);

  layout->addWidget(text("Not to worry, moving tracks from one location to another is quick and easy, especially in "
                         "your local Tessary folder!", this));
  layout->addStretch();
  auto* more = linkLine("For more, checkout " + link(links.gettingStarted, "Getting started") + " or " +
                            link(links.appArticle, "Tessary Sync for macOS") + " in the Tessary help center", this);
  more->setObjectName("helpLine");
  layout->addWidget(more);
}

}  // namespace tessary::app
