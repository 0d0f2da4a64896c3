// A project and the project list as the server sends them: the decoder refuses them with a
// nlohmann::json exception or gives models that round-trip. The folder name a project's name maps
// to never holds a "/", keeps every other character's place, and, where it is a safe name, stays
// in the sync folder.
#include <string>

#include "api/project.h"
#include "fuzz/asset_paths.h"
#include "fuzz/model_round_trip.h"
#include "api/safe_relative_path.h"
#include "sync/item_names.h"

using tessary::Api::Projects::Models::Project;
using tessary::Api::Projects::Models::ProjectList;
namespace fuzz = tessary::fuzz;

namespace {

void checkFolderName(const Project& project) {
  const std::string folder = tessary::folderNameForProject(project.name);
  FUZZ_CHECK(folder.find('/') == std::string::npos);
  FUZZ_CHECK(folder.size() == project.name.size());
  if (tessary::Api::isSafePathComponent(folder) && !tessary::isHiddenPath(folder))
    FUZZ_CHECK(fuzz::staysBelowItsFolder(folder) && folder.front() != '.');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const auto body = fuzz::asText(data, size);
  if (const auto project = fuzz::decodeAndCheck<Project>(body)) {
    checkFolderName(*project);
    (void)project->joinedUserPermissions();
  }
  if (const auto list = fuzz::decodeAndCheck<ProjectList>(body)) {
    for (const auto& project : list->projects) checkFolderName(project);
  }
  return 0;
}
