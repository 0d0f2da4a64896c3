#pragma once

#include <filesystem>

#include "foundation/defaults_suite.h"

namespace tessary {

// The app group shared by the app and the badge extension; it names the defaults suite and the
// container folder that also holds the local store.
inline constexpr const char* kAppGroupId = "R7XK2PMQ4D.com.lumarin.sync.FinderSyncAppGroup";

// Where the per-user folders are: $XDG_DATA_HOME and $XDG_CONFIG_HOME, else their usual places
// below $HOME.
struct DefaultsRoots {
  std::filesystem::path dataHome;
  std::filesystem::path configHome;

  // Aborts the process when neither the XDG variables nor HOME say where the user's files are.
  static DefaultsRoots fromEnvironment();
};

// The app group's container: <data home>/<app group id>/.
std::filesystem::path appGroupContainer(const DefaultsRoots& roots);
defaults::DefaultsSuite makeAppGroupDefaults(const DefaultsRoots& roots);
// The app's own suite: <config home>/<bundle id>/.
defaults::DefaultsSuite makeStandardDefaults(const DefaultsRoots& roots, const std::string& bundleId);

// The process-wide suites, made on first use from the environment's folders.
defaults::DefaultsSuite& appGroupDefaults();
defaults::DefaultsSuite& standardDefaults();

}  // namespace tessary
