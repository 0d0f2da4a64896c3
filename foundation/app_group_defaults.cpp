/*
 * Finds the per-user data and config folders from the XDG variables or HOME, derives the two
 * defaults suites' file paths from them, and keeps one process-wide suite of each, made on the
 * first call.
 */
#include "foundation/app_group_defaults.h"

#include <cstdio>
#include <cstdlib>

#include "foundation/build_settings.h"

namespace tessary {

namespace {

std::filesystem::path xdgFolder(const char* variable, const char* belowHome) {
  // Only an absolute value is taken. With XDG_DATA_HOME unset and HOME=/home/ann, the result is
  // /home/ann/.local/share.
  if (const char* value = std::getenv(variable); value && *value == '/') return value;
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    // Nowhere to keep the suites: the process cannot work.
    std::fprintf(stderr, "Neither %s nor HOME is set; cannot locate the defaults\n", variable);
    std::abort();
  }
  return std::filesystem::path(home) / belowHome;
}

}  // namespace

DefaultsRoots DefaultsRoots::fromEnvironment() {
  return {xdgFolder("XDG_DATA_HOME", ".local/share"), xdgFolder("XDG_CONFIG_HOME", ".config")};
}

std::filesystem::path appGroupContainer(const DefaultsRoots& roots) { return roots.dataHome / kAppGroupId; }

defaults::DefaultsSuite makeAppGroupDefaults(const DefaultsRoots& roots) {
  return defaults::DefaultsSuite(appGroupContainer(roots) / (std::string(kAppGroupId) + ".json"));
}

defaults::DefaultsSuite makeStandardDefaults(const DefaultsRoots& roots, const std::string& bundleId) {
  // Example: bundle id "b" gives <config home>/b/b.json.
  return defaults::DefaultsSuite(roots.configHome / bundleId / (bundleId + ".json"));
}

defaults::DefaultsSuite& appGroupDefaults() {
  // Made once, on the first call, which is also the only time the environment is read.
  static defaults::DefaultsSuite suite = makeAppGroupDefaults(DefaultsRoots::fromEnvironment());
  return suite;
}

defaults::DefaultsSuite& standardDefaults() {
  static defaults::DefaultsSuite suite =
      makeStandardDefaults(DefaultsRoots::fromEnvironment(), build::kBundleId);
  return suite;
}

}  // namespace tessary
