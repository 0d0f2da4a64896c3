#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "store/cd_project_read_only.h"
#include "store/core_data.h"
#include "sync/disk_item.h"

namespace tessary {

// A project's folder as a change of one of its files finds it when it runs.
struct ProjectFolderNow {
  // The project's row as the store holds it now.
  store::CDProjectReadOnly row;
  // The folder's name as it is spelt on disk, which may be another Unicode form of the row's.
  std::string name;
};

// A project change earlier in the pass may have renamed or moved the folder since detection, so the
// row is read again rather than taken from `detected`; and a file change never makes its project's
// folder (a file downloaded into a folder that is gone would bring back a project the user or the
// server renamed). Throws DiffError::localPathCouldNotBeDetermined when the row is gone or names no
// folder, and std::filesystem::filesystem_error when no folder of its name, in any canonically
// equivalent spelling, lies in `syncDirectory`.
ProjectFolderNow projectFolderNow(store::CoreData& cd, const std::filesystem::path& syncDirectory,
                                  const store::CDProjectReadOnly& detected);

// Where the file that the listing saw as `disk` lies now: a scrap where it was, a project's file at
// the same place inside its project's folder as it is now (see projectFolderNow; a project's file
// needs its project's row).
std::filesystem::path filePathNow(store::CoreData& cd, const std::filesystem::path& syncDirectory,
                                  const DiskItem& disk, const std::optional<store::CDProjectReadOnly>& detectedProject);

}  // namespace tessary
