#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tessary::e2e {

// The app's windows as a screen reader reads them: over the session's accessibility bus (AT-SPI),
// on which the app's toolkit shows every window and widget with its name (a label's text, a
// button's title) and whether it is showing. Through GDBus, on the session bus of the test's desktop.
class ScreenReader {
 public:
  // Turns accessibility on for the session, as a screen reader does when it starts: the app looks
  // at launch, so this comes before the app starts. Throws std::runtime_error when the session has
  // no accessibility bus.
  ScreenReader();
  ~ScreenReader();
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;

  // The names of the showing elements of each window titled `title` of every application on the
  // bus, in the order a reader walks them, the window's own name first; empty when no such window
  // shows. Elements without a name are left out. Throws std::runtime_error when the bus failed.
  std::vector<std::string> texts(const std::string& title);

 private:
  struct Bus;
  std::unique_ptr<Bus> bus_;
};

}  // namespace tessary::e2e
