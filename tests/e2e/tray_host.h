#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/child_process.h"

namespace tessary::e2e {

// The desktop's tray for the app on the test's session bus: a stand-in StatusNotifierWatcher (the
// ui tests' program) with which the app registers its tray icon, so that the app runs as it does
// on a desktop with a tray. Its menu is used as a tray host uses it, over D-Bus
// (com.canonical.dbusmenu, through gdbus): an item is clicked by its label, and the icon itself.
class TrayHost {
 public:
  // Starts the watcher and waits until it holds its bus name; output files go to `workFolder`.
  explicit TrayHost(const std::filesystem::path& workFolder);
  ~TrayHost();

  // How many tray items registered so far (one per launch of the app).
  std::size_t registrations() const;
  // Clicks the item labelled `label` in the menu of the last registered tray item; throws
  // std::runtime_error, with what D-Bus answered, when the item or the menu could not be found or
  // the click was refused.
  void click(const std::string& label);
  // The tooltip of the last registered tray item as the host reads it (its ToolTip property, as
  // gdbus prints it: texts quoted, a line break as "\n"); throws std::runtime_error as click does.
  std::string toolTip();
  // The labels of the visible entries of the last registered tray item's menu, in order
  // (separators have none); throws std::runtime_error as click does.
  std::vector<std::string> labels();
  // Clicks the last registered tray item itself, as a tray host does on a left click (the item's
  // Activate call); throws std::runtime_error as click does.
  void activate();

 private:
  struct Item {
    std::string service;
    std::string path;
  };

  std::vector<std::string> registeredItems() const;
  // The last registered item; throws std::runtime_error when none registered.
  Item lastItem() const;
  // The object path of the last registered item's menu.
  std::string menuPath();
  // Calls `method` (its name, then its arguments) on `object` of the last registered item.
  std::string call(const std::string& object, const std::vector<std::string>& method);
  // Runs gdbus with `arguments`; its output; throws std::runtime_error with it when gdbus failed.
  std::string gdbus(const std::vector<std::string>& arguments);

  std::filesystem::path workFolder_;
  std::unique_ptr<ChildProcess> watcher_;
  int runs_ = 0;
};

}  // namespace tessary::e2e
