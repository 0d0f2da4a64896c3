#include "sync/changes/project_folder_now.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "api/safe_relative_path.h"
#include "foundation/unicode_text.h"
#include "sync/diff_error.h"

namespace tessary {

namespace {

// The spelling of `name` under which a folder lies in `parent`: the name itself, else its composed or
// decomposed form.
std::string folderSpelledOnDisk(const std::filesystem::path& parent, const std::string& name) {
  for (const auto& spelling : {name, canonicalText(name), decomposedText(name)}) {
    struct stat status {};
    const auto path = parent / spelling;
    if (::lstat(path.c_str(), &status) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) continue;
      throw std::filesystem::filesystem_error("Cannot inspect the project folder", path,
                                              std::error_code(errno, std::generic_category()));
    }
    if (!S_ISDIR(status.st_mode)) {
      throw std::filesystem::filesystem_error("The project folder is not a folder", path,
                                              std::make_error_code(std::errc::not_a_directory));
    }
    return spelling;
  }
  throw std::filesystem::filesystem_error("The project folder is missing", parent / name,
                                          std::make_error_code(std::errc::no_such_file_or_directory));
}

}  // namespace

ProjectFolderNow projectFolderNow(store::CoreData& cd, const std::filesystem::path& syncDirectory,
                                  const store::CDProjectReadOnly& detected) {
  auto row = cd.loadProject(detected);
  if (!row || !row->filePath) throw DiffError(DiffError::localPathCouldNotBeDetermined);
  // The name may have come from the server: it must name one folder directly in the sync folder.
  if (!Api::isSafePathComponent(*row->filePath)) throw Api::UnsafePathError(*row->filePath);
  std::string name = folderSpelledOnDisk(syncDirectory, *row->filePath);
  return {.row = std::move(*row), .name = std::move(name)};
}

std::filesystem::path filePathNow(store::CoreData& cd, const std::filesystem::path& syncDirectory,
                                  const DiskItem& disk, const std::optional<store::CDProjectReadOnly>& detectedProject) {
  if (disk.kind == DiskItem::ItemKind::scrap) return disk.url();
  if (!detectedProject) throw DiffError(DiffError::localPathCouldNotBeDetermined);
  return syncDirectory / projectFolderNow(cd, syncDirectory, *detectedProject).name / disk.relativePath();
}

}  // namespace tessary
