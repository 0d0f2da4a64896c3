#pragma once

#include <memory>

class QWidget;

namespace tessary::app {

// Makes the app's two windows, each with what it shows wired in.
class AppWindowFactory {
 public:
  virtual ~AppWindowFactory() = default;

  virtual std::unique_ptr<QWidget> makeMainWindow() = 0;
  virtual std::unique_ptr<QWidget> makeWelcomeWindow() = 0;
};

}  // namespace tessary::app
