/*
 * Decides whether the Nautilus extension is installed by checking the built-in module file, then
 * whether every badge emblem is in the user's data folder or else in the system data folders. The
 * folders come from XDG variables with their standard fallbacks.
 */
#include "finder-extension/extension_installation.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "finder-extension/badge_emblems.h"
#include "finder-extension/extension_install_dirs.h"

namespace tessary::finder {

namespace {

// Stops at the first symbol no folder has.
bool hasEveryEmblem(const std::vector<std::filesystem::path>& folders) {
  for (const auto symbol : badgeSymbolNames()) {
    if (!findEmblemIcon(symbol, folders)) return false;
  }
  return true;
}

// Splits a colon-separated list and keeps only absolute entries: "/a::rel:/b" gives {"/a", "/b"}.
std::vector<std::filesystem::path> absoluteFolders(std::string_view list) {
  std::vector<std::filesystem::path> folders;
  while (!list.empty()) {
    const auto end = list.find(':');
    const auto entry = list.substr(0, end);
    if (!entry.empty() && entry.front() == '/') folders.emplace_back(entry);
    // When no colon is left, the rest is the last entry, so the whole remainder is dropped.
    list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
  }
  return folders;
}

}  // namespace

ExtensionPlaces ExtensionPlaces::fromEnvironment() {
  ExtensionPlaces places;
  places.moduleFile = std::filesystem::path(build::kNautilusExtensionDir) / build::kNautilusModuleFileName;
  // A relative $XDG_DATA_HOME is ignored; without it and without $HOME, userDataFolder stays
  // empty.
  if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome && *dataHome == '/') {
    places.userDataFolder = dataHome;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    places.userDataFolder = std::filesystem::path(home) / ".local" / "share";
  }
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  // The fallback applies when the variable is unset or empty.
  places.systemDataFolders = absoluteFolders(dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share");
  return places;
}

ExtensionInstallation extensionInstallation(const ExtensionPlaces& places) {
  std::error_code error;
  // Without the module nothing counts, whatever emblems exist.
  if (!std::filesystem::is_regular_file(places.moduleFile, error)) return ExtensionInstallation::notInstalled;
  // The user's folder is checked first, so emblems there win over system-wide ones.
  if (!places.userDataFolder.empty() && hasEveryEmblem({places.userDataFolder})) {
    return ExtensionInstallation::forThisUser;
  }
  if (hasEveryEmblem(places.systemDataFolders)) return ExtensionInstallation::systemWide;
  return ExtensionInstallation::notInstalled;
}

}  // namespace tessary::finder
