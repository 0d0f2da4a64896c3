#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessary::finder {

// The badges' pictures are emblems of the hicolor icon theme that we install ourselves, one per
// badge symbol: the symbol "checkmark.circle.fill" is the emblem "tessary-checkmark-circle-fill",
// drawn by the icon "emblem-tessary-checkmark-circle-fill.svg" in
// <data folder>/icons/hicolor/scalable/emblems/.

// The name a file manager adds to an item ("emblem-" is put in front to find its icon).
std::string emblemName(std::string_view symbolName);

// The icon's place below one data folder ($XDG_DATA_HOME or one of $XDG_DATA_DIRS).
std::filesystem::path emblemIconFile(const std::filesystem::path& dataFolder, std::string_view symbolName);

// The first of `dataFolders` holding the symbol's icon; none when no folder has it.
std::optional<std::filesystem::path> findEmblemIcon(std::string_view symbolName,
                                                    const std::vector<std::filesystem::path>& dataFolders);

// Every symbol a sync status's badge shows, each once, in the order of the statuses.
std::vector<std::string_view> badgeSymbolNames();

}  // namespace tessary::finder
