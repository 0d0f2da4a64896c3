/*
 * Maps badge symbol names to hicolor emblem names and icon paths, searches data folders in order
 * for an icon, and lists each distinct badge symbol once.
 */
#include "finder-extension/badge_emblems.h"

#include <algorithm>
#include <system_error>

#include "foundation/sync_status.h"

namespace tessary::finder {

std::string emblemName(std::string_view symbolName) {
  std::string name = "tessary-";
  name += symbolName;
  // Only dots change: "xmark.circle" becomes "tessary-xmark-circle".
  std::replace(name.begin(), name.end(), '.', '-');
  return name;
}

std::filesystem::path emblemIconFile(const std::filesystem::path& dataFolder, std::string_view symbolName) {
  return dataFolder / "icons" / "hicolor" / "scalable" / "emblems" / ("emblem-" + emblemName(symbolName) + ".svg");
}

std::optional<std::filesystem::path> findEmblemIcon(std::string_view symbolName,
                                                    const std::vector<std::filesystem::path>& dataFolders) {
  for (const auto& folder : dataFolders) {
    auto file = emblemIconFile(folder, symbolName);
    // The error_code overload makes an unreadable or absent path count as "not here" instead of
    // throwing.
    std::error_code error;
    if (std::filesystem::is_regular_file(file, error)) return file;
  }
  return std::nullopt;
}

std::vector<std::string_view> badgeSymbolNames() {
  std::vector<std::string_view> names;
  for (const SyncStatus status : SyncStatus::allCases()) {
    // Linear search; several statuses may share a symbol, and only its first occurrence is kept.
    if (std::find(names.begin(), names.end(), status.badgeSymbolName()) == names.end()) {
      names.push_back(status.badgeSymbolName());
    }
  }
  return names;
}

}  // namespace tessary::finder
