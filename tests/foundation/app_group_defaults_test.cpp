/*
 * Checks where defaults suites live and how they behave on disk: which XDG or HOME-based roots are
 * chosen, the paths of the app-group and bundle suites, that two handles on one suite see each
 * other's writes, and that a first write creates private files. ScopedEnvironment sets or clears a
 * variable for one scope and restores it afterwards, so the cases do not leak into each other.
 */
#include "foundation/app_group_defaults.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace tessary {
namespace {

class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    // A null value clears the variable rather than setting it empty, so a case can test an unset
    // XDG variable apart from an empty one.
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  // name_ keeps the pointer it was given, so that string must outlive this object, as the literals
  // used here do.
  ~ScopedEnvironment() { saved_ ? setenv(name_, saved_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(DefaultsRootsTest, UsesXdgFoldersElseTheirPlacesBelowHome) {
  struct Case {
    const char* dataHome;
    const char* configHome;
    std::filesystem::path expectedData;
    std::filesystem::path expectedConfig;
  };
  for (const auto& c : {
           // An empty or relative XDG value counts as unset, so the third case expects the same
           // fallbacks below HOME as the second.
           Case{"/x/data", "/x/config", "/x/data", "/x/config"},
           Case{nullptr, nullptr, "/home/ann/.local/share", "/home/ann/.config"},
           Case{"", "relative/config", "/home/ann/.local/share", "/home/ann/.config"},
       }) {
    ScopedEnvironment home("HOME", "/home/ann");
    ScopedEnvironment data("XDG_DATA_HOME", c.dataHome);
    ScopedEnvironment config("XDG_CONFIG_HOME", c.configHome);
    const auto roots = DefaultsRoots::fromEnvironment();
    EXPECT_EQ(roots.dataHome, c.expectedData);
    EXPECT_EQ(roots.configHome, c.expectedConfig);
  }
}

TEST(AppGroupDefaultsTest, SuitesLiveInTheAppGroupContainerAndTheBundleConfigFolder) {
  const DefaultsRoots roots{"/d", "/c"};
  EXPECT_EQ(appGroupContainer(roots), "/d/R7XK2PMQ4D.com.lumarin.sync.FinderSyncAppGroup");
  EXPECT_EQ(makeAppGroupDefaults(roots).file(),
            "/d/R7XK2PMQ4D.com.lumarin.sync.FinderSyncAppGroup/R7XK2PMQ4D.com.lumarin.sync.FinderSyncAppGroup.json");
  EXPECT_EQ(makeStandardDefaults(roots, "com.lumarin.sync").file(), "/c/com.lumarin.sync/com.lumarin.sync.json");
}

// The two handles stand for two processes; the test expects a write or removal through one to show
// on the next read through the other.
TEST(AppGroupDefaultsTest, TwoHandlesOnTheSuiteSeeEachOthersWrites) {
  const auto root = std::filesystem::path(testing::TempDir()) / "app-group-defaults-test";
  std::filesystem::remove_all(root);
  const DefaultsRoots roots{root / "data", root / "config"};
  auto app = makeAppGroupDefaults(roots);
  auto extension = makeAppGroupDefaults(roots);

  app.set("selectedDirPath", {std::string("/home/ann/Tessary")});
  EXPECT_EQ(extension.string("selectedDirPath"), "/home/ann/Tessary");
  app.remove("selectedDirPath");
  EXPECT_FALSE(extension.string("selectedDirPath").has_value());
  std::filesystem::remove_all(root);
}

// The app-group folder holds the user's statuses and paths: a suite written into it when it is not
// there yet makes it for the user alone, whatever the umask.
TEST(AppGroupDefaultsTest, AFirstWriteMakesTheContainerAndTheSuitePrivate) {
  const auto root = std::filesystem::path(testing::TempDir()) / "app-group-defaults-modes-test";
  std::filesystem::remove_all(root);
  // Under umask 022 a plain creation would give 755 and 644, so expecting 700 and 600 shows that
  // the modes are set explicitly.
  const mode_t previousUmask = ::umask(022);
  const DefaultsRoots roots{root / "data", root / "config"};

  makeAppGroupDefaults(roots).set("selectedDirPath", {std::string("/home/ann/Tessary")});

  const auto modeOf = [](const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    char mode[8];  // in octal, as ls and chmod show it
    // Masking with 07777 drops the file-type bits; at most four octal digits plus the terminator
    // fit in mode.
    std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(status.st_mode & 07777));
    return std::string(mode);
  };
  EXPECT_EQ(modeOf(appGroupContainer(roots)), "700");
  EXPECT_EQ(modeOf(makeAppGroupDefaults(roots).file()), "600");
  ::umask(previousUmask);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace tessary
