#include "tests/e2e/tray_host.h"

#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "tests/e2e/program_on_path.h"
#include "tests/support/wait_for.h"

namespace tessary::e2e {
namespace {

std::string fileText(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

TrayHost::TrayHost(const std::filesystem::path& workFolder) : workFolder_(workFolder) {
  watcher_ = std::make_unique<ChildProcess>(TESSARY_TRAY_WATCHER_PROGRAM, std::vector<std::string>{},
                                            currentEnvironment(), workFolder_ / "tray.out");
  if (!test::waitFor([&] { return fileText(workFolder_ / "tray.out").starts_with("ready\n"); })) {
    throw std::runtime_error("the stand-in tray did not start: " + fileText(workFolder_ / "tray.out"));
  }
}

TrayHost::~TrayHost() { watcher_->stop(SIGTERM); }

std::vector<std::string> TrayHost::registeredItems() const {
  std::vector<std::string> items;
  std::stringstream text(fileText(workFolder_ / "tray.out"));
  for (std::string line; std::getline(text, line);) {
    if (line.starts_with("registered ")) items.push_back(line.substr(std::string("registered ").size()));
  }
  return items;
}

std::size_t TrayHost::registrations() const { return registeredItems().size(); }

std::string TrayHost::gdbus(const std::vector<std::string>& arguments) {
  const auto output = workFolder_ / ("gdbus-" + std::to_string(++runs_) + ".out");
  ChildProcess tool(programOnPath("gdbus"), arguments, currentEnvironment(), output);
  const auto status = tool.waitForExit();
  std::string text = fileText(output);
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    std::string command = "gdbus";
    for (const auto& argument : arguments) command += " " + argument;
    throw std::runtime_error(command + " failed: " + text);
  }
  return text;
}

TrayHost::Item TrayHost::lastItem() const {
  const auto items = registeredItems();
  if (items.empty()) throw std::runtime_error("no tray item registered");
  // An item registers by its bus name, or by its bus name and object path.
  Item item{items.back(), "/StatusNotifierItem"};
  if (const auto slash = item.service.find('/'); slash != std::string::npos) {
    item.path = item.service.substr(slash);
    item.service.resize(slash);
  }
  return item;
}

std::string TrayHost::call(const std::string& object, const std::vector<std::string>& method) {
  // "--" ends gdbus's options, so that an argument such as -1 is taken as a value.
  std::vector<std::string> arguments{"call", "--session", "--dest", lastItem().service, "--object-path", object,
                                     "--method", method.front(), "--"};
  arguments.insert(arguments.end(), method.begin() + 1, method.end());
  return gdbus(arguments);
}

std::string TrayHost::menuPath() {
  // (<objectpath '/MenuBar'>,)
  const auto menuProperty =
      call(lastItem().path, {"org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Menu"});
  std::smatch found;
  if (!std::regex_search(menuProperty, found, std::regex("objectpath '([^']+)'"))) {
    throw std::runtime_error("the tray item names no menu: " + menuProperty);
  }
  return found[1];
}

std::vector<std::string> TrayHost::labels() {
  const auto layout = call(menuPath(), {"com.canonical.dbusmenu.GetLayout", "0", "-1", "[]"});
  // Each item as (id, {properties}, [children]); the menu's own entry has no label.
  std::vector<std::string> labels;
  const std::regex item("\\((\\d+), \\{([^{}]*)\\}");
  const std::regex label("'label': <'([^']*)'>");
  for (auto each = std::sregex_iterator(layout.begin(), layout.end(), item); each != std::sregex_iterator(); ++each) {
    const std::string properties = (*each)[2];
    std::smatch found;
    if (properties.find("'visible': <false>") != std::string::npos) continue;
    if (std::regex_search(properties, found, label)) labels.push_back(found[1]);
  }
  return labels;
}

void TrayHost::click(const std::string& label) {
  const std::string menu = menuPath();
  std::smatch found;
  // The layout lists each item as (id, {properties}, [children]).
  const auto layout = call(menu, {"com.canonical.dbusmenu.GetLayout", "0", "-1", "[]"});
  if (!std::regex_search(layout, found, std::regex("\\((\\d+), \\{[^{}]*'label': <'" + label + "'>"))) {
    throw std::runtime_error("no item \"" + label + "\" in the tray menu: " + layout);
  }
  call(menu, {"com.canonical.dbusmenu.Event", found[1].str(), "clicked", "<int32 0>", "0"});
}

std::string TrayHost::toolTip() {
  return call(lastItem().path, {"org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "ToolTip"});
}

void TrayHost::activate() {
  // The arguments are where the click was on the screen.
  call(lastItem().path, {"org.kde.StatusNotifierItem.Activate", "0", "0"});
}

}  // namespace tessary::e2e
