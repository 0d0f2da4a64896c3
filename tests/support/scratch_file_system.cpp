/*
 * Builds a small file system on a fresh temporary folder for one test: ext4 in a 16 MiB image,
 * formatted by mkfs.ext4 and loop-mounted by the mount program, or a tmpfs mounted by the mount
 * system call. Each maker checks its steps in order and, on the first failure, sets whyNot and
 * returns null. The object is made as soon as its folder exists, so its destructor removes that
 * folder on every early return. mounted_ is set only after a successful mount, so the destructor
 * unmounts only what was mounted.
 */
#include "tests/support/scratch_file_system.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

// posix_spawn takes the environment explicitly; environ hands the child this process's own.
extern char** environ;

namespace tessary::test {

namespace {

// The program's path: on PATH, else in the system folders that hold mkfs and mount.
std::string findProgram(const std::string& name) {
  std::vector<std::string> folders;
  if (const char* path = ::getenv("PATH")) {
    std::string text = path;
    // Going up to size() lets a trailing colon yield an empty last entry; "/a::/b" gives "/a", "",
    // "/b", and empty entries are skipped below.
    for (std::size_t start = 0; start <= text.size();) {
      const std::size_t end = text.find(':', start);
      folders.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  // Appended after PATH, so PATH's entries win; these find mkfs.ext4 and mount when PATH lacks the
  // sbin folders.
  for (const char* folder : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) folders.emplace_back(folder);
  for (const auto& folder : folders) {
    const std::string candidate = folder + "/" + name;
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Runs a program with its output going nowhere, no shell; answers why it failed, or "".
std::string run(const std::vector<std::string>& arguments) {
  const std::string program = findProgram(arguments.front());
  if (program.empty()) return arguments.front() + " is not installed";
  std::vector<char*> argv;
  // posix_spawn wants non-const char pointers; the strings stay alive in arguments for the whole
  // call, and the list must end with a null.
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  // The file actions send the child's standard output and error to /dev/null.
  const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return program + " could not be started: " + std::strerror(spawned);
  int status = 0;
  // Waits again when a signal interrupts the wait.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A nonzero exit status or death by a signal counts as failure.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return program + " failed";
  return {};
}

std::filesystem::path makeFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tessary-fs-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place; an empty path tells the callers it failed.
  if (!::mkdtemp(pattern.data())) return {};
  return pattern;
}

}  // namespace

ScratchFileSystem::ScratchFileSystem(std::filesystem::path folder)
    : folder_(std::move(folder)), mountPoint_(folder_ / "mnt") {
  std::filesystem::create_directory(mountPoint_);
}

ScratchFileSystem::~ScratchFileSystem() {
  // Detached: a descriptor a failed test left open does not keep it mounted. A loop device set up
  // by mount goes away with its last user.
  if (mounted_) ::umount2(mountPoint_.c_str(), MNT_DETACH);
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::unique_ptr<ScratchFileSystem> ScratchFileSystem::ext4(std::string& whyNot) {
  // Checked first, so no folder is made when mounting cannot work.
  if (::geteuid() != 0) {
    whyNot = "mounting a file system needs root";
    return nullptr;
  }
  const auto folder = makeFolder();
  if (folder.empty()) {
    whyNot = "no temporary folder";
    return nullptr;
  }
  // Made before the image, so any return below removes the folder and everything in it.
  std::unique_ptr<ScratchFileSystem> system(new ScratchFileSystem(folder));
  const auto image = folder / "ext4.img";
  {
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    // The image is sized to 16 * 1024 * 1024 bytes before mkfs formats it.
    if (fd < 0 || ::ftruncate(fd, 16 * 1024 * 1024) != 0) {
      whyNot = "could not make the image file";
      if (fd >= 0) ::close(fd);
      return nullptr;
    }
    ::close(fd);
  }
  // -F makes mkfs.ext4 format a regular file without asking, and -q keeps it quiet.
  if (whyNot = run({"mkfs.ext4", "-q", "-F", image.string()}); !whyNot.empty()) return nullptr;
  if (whyNot = run({"mount", "-o", "loop", image.string(), system->mountPoint_.string()}); !whyNot.empty()) {
    whyNot += " (mount -o loop; is a loop device available?)";
    return nullptr;
  }
  system->mounted_ = true;
  return system;
}

std::unique_ptr<ScratchFileSystem> ScratchFileSystem::tmpfs(std::string& whyNot) {
  const auto folder = makeFolder();
  if (folder.empty()) {
    whyNot = "no temporary folder";
    return nullptr;
  }
  std::unique_ptr<ScratchFileSystem> system(new ScratchFileSystem(folder));
  // For tmpfs the source name is only a label; size=16m caps its size, and MS_NOSUID and MS_NODEV
  // make it ignore set-user-ID bits and device files.
  if (::mount("tessary-test", system->mountPoint_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16m") != 0) {
    whyNot = std::string("mounting a tmpfs failed: ") + std::strerror(errno);
    return nullptr;
  }
  system->mounted_ = true;
  return system;
}

}  // namespace tessary::test
