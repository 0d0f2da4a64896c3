#include "app/private_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tests/support/temporary_folder.h"
#include "tests/ui/scoped_environment.h"

namespace tessary::test {
namespace {

namespace fs = std::filesystem;

// Another local user: nobody.
constexpr uid_t kOtherUser = 65534;

// The debug report's folder is made in $XDG_RUNTIME_DIR only when that is a folder of this user's
// alone; else in the temporary folder.
TEST(PrivateFoldersTest, theRuntimeFolderIsTakenOnlyWhenItIsTheUsersAlone) {
  const bool root = ::getuid() == 0;
  const struct {
    const char* what;
    // Makes the runtime folder's candidate at the given path; answers the value for
    // $XDG_RUNTIME_DIR, or nullopt to leave it unset.
    std::function<std::optional<std::string>(const fs::path&)> prepare;
    bool takesRuntimeFolder;
    const char* why;  // what whyNotPrivateFolder says of it; "" for a private folder
    bool needsRoot = false;
  } cases[] = {
      {"a private folder",
       [](const fs::path& p) {
         fs::create_directory(p);
         ::chmod(p.c_str(), 0700);
         return p.string();
       },
       true, ""},
      {"unset", [](const fs::path&) { return std::nullopt; }, false, "does not exist"},
      {"empty", [](const fs::path&) { return std::string(); }, false, "does not exist"},
      {"a relative path",
       [](const fs::path& p) {
         fs::create_directory(p);
         ::chmod(p.c_str(), 0700);
         return p.filename().string();
       },
       false, ""},
      {"a folder others may enter",
       [](const fs::path& p) {
         fs::create_directory(p);
         ::chmod(p.c_str(), 0755);
         return p.string();
       },
       false, "has mode 0755, not 0700"},
      {"a folder of another user's",
       [](const fs::path& p) {
         fs::create_directory(p);
         ::chmod(p.c_str(), 0700);
         EXPECT_EQ(::chown(p.c_str(), kOtherUser, kOtherUser), 0);
         return p.string();
       },
       false, "belongs to user 65534", true},
      {"a link to a private folder",
       [](const fs::path& p) {
         fs::create_directory(p.string() + "-target");
         ::chmod((p.string() + "-target").c_str(), 0700);
         fs::create_directory_symlink(p.string() + "-target", p);
         return p.string();
       },
       false, "is a symbolic link"},
      {"a file",
       [](const fs::path& p) {
         writeFile(p, "");
         return p.string();
       },
       false, "is not a folder"},
      {"missing", [](const fs::path& p) { return p.string(); }, false, "does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !root) continue;
    TemporaryFolder temporary;
    const auto runtime = temporary.path() / "runtime";
    const auto scratch = temporary.makeFolder("tmp");
    ScopedEnvironment environment;
    environment.set("TMPDIR", scratch.string());
    if (const auto value = c.prepare(runtime)) {
      environment.set("XDG_RUNTIME_DIR", *value);
    } else {
      environment.unset("XDG_RUNTIME_DIR");
    }

    EXPECT_EQ(app::runtimeOrTemporaryFolder(), c.takesRuntimeFolder ? runtime : scratch);
    EXPECT_EQ(app::whyNotPrivateFolder(runtime).value_or(""), c.why);
  }
}

TEST(PrivateFoldersTest, theTemporaryFolderIsTmpdirWhenAbsoluteElseTmp) {
  ScopedEnvironment environment;
  environment.set("TMPDIR", "/var/tmp/mine");
  EXPECT_EQ(app::temporaryFolder(), "/var/tmp/mine");
  environment.set("TMPDIR", "relative");
  EXPECT_EQ(app::temporaryFolder(), "/tmp");
  environment.unset("TMPDIR");
  EXPECT_EQ(app::temporaryFolder(), "/tmp");
}

// A new private folder is 0700 whatever the umask, and never an item that was there before.
TEST(PrivateFoldersTest, aNewPrivateFolderIsMadeNewWithMode0700) {
  TemporaryFolder temporary;
  const mode_t saved = ::umask(0277);
  app::makeNewPrivateFolder(temporary.path() / "mine");
  ::umask(saved);
  struct stat status {};
  ASSERT_EQ(::lstat((temporary.path() / "mine").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);

  const auto taken = temporary.makeFolder("taken");
  ::chmod(taken.c_str(), 0777);
  EXPECT_THROW(app::makeNewPrivateFolder(taken), fs::filesystem_error);
  ASSERT_EQ(::lstat(taken.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0777u) << "left as it was";
}

}  // namespace
}  // namespace tessary::test
