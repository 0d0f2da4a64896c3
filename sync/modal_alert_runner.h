#pragma once

#include <string>
#include <vector>

namespace tessary {

// An alert as the app shows it: a message, an explanation and its buttons, first button first.
struct ModalAlert {
  std::string messageText;
  std::string informativeText;
  std::vector<std::string> buttons;
};

// Shows alerts modally for code that runs off the main thread. The app implements it over its
// event loop; the sync engine only asks.
class ModalAlertRunner {
 public:
  static constexpr int kFirstButtonResponse = 1000;
  static constexpr int kSecondButtonResponse = 1001;
  static constexpr int kThirdButtonResponse = 1002;

  virtual ~ModalAlertRunner() = default;

  // Shows `alert` on the main thread and blocks the calling thread until the user answered. The
  // answer is 1000 for the first button, 1001 for the second, 1002 for the third. Never called from
  // the main thread, whose event loop runs the alert.
  virtual int runModalFromTask(const ModalAlert& alert) = 0;
};

}  // namespace tessary
