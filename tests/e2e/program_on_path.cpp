/*
 * Finds a program the way a shell searches PATH, for starting child processes without a shell.
 */
#include "tests/e2e/program_on_path.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace tessary::e2e {

std::filesystem::path programOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  // With PATH unset it searches /usr/bin then /bin; the first executable candidate wins.
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const auto candidate = std::filesystem::path(folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  throw std::runtime_error(name + " is not installed (scripts/install-deps)");
}

}  // namespace tessary::e2e
