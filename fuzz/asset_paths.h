#pragma once

#include <string_view>

#include "api/asset.h"
#include "api/safe_relative_path.h"
#include "fuzz/fuzz_check.h"

namespace tessary::fuzz {

// Every component of `path` is a real name: not empty, ".", ".." and holding no NUL.
inline bool staysBelowItsFolder(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  std::size_t start = 0;
  while (true) {
    const auto end = path.find('/', start);
    const auto name = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// Where the client would put an asset the server sent: as a scrap, and in a project named `projectName`.
// Either refused as unsafe, or a path that stays in the sync folder (inside the project's folder).
inline void checkAssetPlacement(const Api::Assets::Models::Asset& asset, std::string_view projectName) {
  try {
    const auto path = asset.checkedRootRelativePath(nullptr);
    FUZZ_CHECK(staysBelowItsFolder(path));
    FUZZ_CHECK(path.find('/') == std::string::npos);
  } catch (const Api::UnsafePathError&) {
  }
  Api::Projects::Models::Project project;
  project.name = std::string(projectName);
  try {
    const auto path = asset.checkedRootRelativePath(&project);
    FUZZ_CHECK(staysBelowItsFolder(path));
    FUZZ_CHECK(path.starts_with(project.name + "/"));
  } catch (const Api::UnsafePathError&) {
  }
}

}  // namespace tessary::fuzz
