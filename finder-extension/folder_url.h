#pragma once

#include <string_view>

namespace tessary::finder {

// Whether the file URL `url` names the folder `folderUrl` or an item below it, path component by
// path component: "file:///home/ann/Tessary%20Backup" is not below "file:///home/ann/Tessary".
// A folder URL may end in "/" ("file:///" is the root).
bool isAtOrBelowFolder(std::string_view url, std::string_view folderUrl);

}  // namespace tessary::finder
