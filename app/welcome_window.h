#pragma once

#include <QWidget>
#include <string>

namespace tessary::app {

// The welcome window's content: first-run help on how the sync folder maps to the web app, with
// links to the web app and the help centre. It shows the same for every user and state.
class WelcomeWindow final : public QWidget {
  Q_OBJECT

 public:
  struct Links {
    std::string webApp;
    std::string gettingStarted;
    std::string appArticle;
  };

  explicit WelcomeWindow(const Links& links);
};

}  // namespace tessary::app
