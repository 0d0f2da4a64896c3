#pragma once

#include <filesystem>
#include <string>

namespace tessary::e2e {

// The program `name` as the shell would find it on PATH (child processes are started without a
// shell); throws when it is not installed.
std::filesystem::path programOnPath(const std::string& name);

}  // namespace tessary::e2e
