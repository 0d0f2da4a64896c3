#pragma once

#include <filesystem>
#include <vector>

namespace tessary::finder {

// Where the Nautilus extension is installed. Nautilus 43 loads modules only from its own folder
// (the `extensiondir` of libnautilus-extension-4), not from any folder of the user, so the module
// is always there; the emblems are either in the user's data folder (installed for this user) or
// in a system data folder (installed system-wide).
enum class ExtensionInstallation { notInstalled, forThisUser, systemWide };

struct ExtensionPlaces {
  std::filesystem::path moduleFile;
  std::filesystem::path userDataFolder;
  std::vector<std::filesystem::path> systemDataFolders;

  // The module's place as built in; $XDG_DATA_HOME (else ~/.local/share) and $XDG_DATA_DIRS (else
  // /usr/local/share and /usr/share), as the icon theme looks them up.
  static ExtensionPlaces fromEnvironment();
};

// Installed when the module and every badge's emblem are there; for this user when the user's data
// folder holds all the emblems (they take precedence), else system-wide when the system's folders do.
// For the main window's extension box.
ExtensionInstallation extensionInstallation(const ExtensionPlaces& places);

}  // namespace tessary::finder
