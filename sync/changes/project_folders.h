#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "store/core_data.h"

namespace tessary {

// A server project name that gives no folder of its own in the sync folder: one that maps to "",
// "." or "..", or to a hidden name that the listing would never show. The change that meets it
// fails rather than make or move a folder under such a name.
class UnusableProjectNameError : public std::runtime_error {
 public:
  explicit UnusableProjectNameError(const std::string& serverName)
      : std::runtime_error("The server sent a project name that cannot name a folder: \"" + serverName + "\"") {}
};

// The folder name for a server project's name: mapped as folderNameForProject does, then the first
// of it and its copy names that neither a project row of the user nor an item in `syncDirectory`
// takes (in any canonically equivalent form), nor `alsoTaken`. Throws UnusableProjectNameError for
// a name that gives no usable folder name.
std::string freeProjectFolderName(store::CoreData& cd, const std::filesystem::path& syncDirectory,
                                  std::string_view serverName, const store::CoreData::NameTaken& alsoTaken = {});

// Whether `name` can name a project folder: a safe path component that is not hidden.
bool isUsableProjectFolderName(const std::string& name);

// Whether an item named `name`, or a canonically equivalent spelling of it (composed or decomposed),
// lies directly in `folder`.
bool nameTakenOnDisk(const std::filesystem::path& folder, const std::string& name);

// Makes the folder (its parent must exist) and answers its file number as decimal text. Fails when
// any item is already there: std::filesystem::filesystem_error, or PathError when the new folder's
// number cannot be read.
std::string makeProjectFolder(const std::filesystem::path& folder);

}  // namespace tessary
