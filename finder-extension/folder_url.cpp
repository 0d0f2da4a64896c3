#include "finder-extension/folder_url.h"

namespace tessary::finder {

bool isAtOrBelowFolder(std::string_view url, std::string_view folderUrl) {
  while (folderUrl.ends_with('/')) folderUrl.remove_suffix(1);
  if (!url.starts_with(folderUrl)) return false;
  // The rest must start a new component; a longer name that only begins like the folder's is a
  // sibling.
  const std::string_view rest = url.substr(folderUrl.size());
  return rest.empty() || rest == "/" || rest.front() == '/';
}

}  // namespace tessary::finder
