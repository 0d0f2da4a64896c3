#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "store/core_data.h"

namespace tessary {

// The local name for an asset path the server sent: every ":" becomes a blank.
std::string assetNameForServerPath(std::string_view filepath);

// Refuses, with Api::UnsafePathError, a name that would not stay in its place: a project folder
// name (`projectFolder`) must be one safe name; a project asset's `name` a safe relative path below
// it; a scrap's `name` (no project folder) one safe name directly in the sync folder.
void checkAssetName(const std::optional<std::string>& projectFolder, const std::string& name);

// Where an asset with the local `name` lies below `syncDirectory`: in the folder `projectFolder`, or
// directly in the sync folder for a scrap. Checks the names as checkAssetName does, and refuses
// (std::filesystem::filesystem_error, ENOTDIR) when a folder on the way already exists as something
// other than a folder, such as a link that would lead the file out of the sync folder.
std::filesystem::path checkedAssetLocation(const std::filesystem::path& syncDirectory,
                                           const std::optional<std::string>& projectFolder, const std::string& name);

// Whether a name below `folder` is taken on disk by any item, a link included, so that a file
// from the server never takes the place of a local file that has no row. The item at `ownPath`
// (the file being moved, if any) does not count. Throws std::filesystem::filesystem_error when the
// place cannot be looked at.
store::CoreData::NameTaken takenOnDisk(std::filesystem::path folder,
                                       std::optional<std::filesystem::path> ownPath = std::nullopt);

// Throws std::filesystem::filesystem_error (EEXIST) when an item lies at `path`, or when that
// cannot be told. The last check before a download puts a new file there: the name search answers
// the wanted name when it cannot search.
void requireFreeOnDisk(const std::filesystem::path& path);

}  // namespace tessary
