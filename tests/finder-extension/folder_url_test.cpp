#include "finder-extension/folder_url.h"

#include <gtest/gtest.h>

namespace tessary::finder {
namespace {

// Only items at or below an observed folder get an emblem, so a sibling whose name merely begins
// with the folder's name must not count as inside it.
TEST(FolderUrlTest, AnItemIsBelowAFolderOnlyByWholePathComponents) {
  struct Case {
    const char* url;
    const char* folderUrl;
    bool below;
  };
  const Case cases[] = {
      {"file:///home/ann/Tessary", "file:///home/ann/Tessary", true},
      {"file:///home/ann/Tessary/a.txt", "file:///home/ann/Tessary", true},
      {"file:///home/ann/Tessary/Album/b.txt", "file:///home/ann/Tessary", true},
      {"file:///home/ann/Tessary%20Backup", "file:///home/ann/Tessary", false},
      {"file:///home/ann/Tessary%20Backup/a.txt", "file:///home/ann/Tessary", false},
      {"file:///home/ann/TessaryOld/a.txt", "file:///home/ann/Tessary", false},
      {"file:///home/ann/Tessary.txt", "file:///home/ann/Tessary", false},
      {"file:///home/ann", "file:///home/ann/Tessary", false},
      {"file:///home/ann/Other/a.txt", "file:///home/ann/Tessary", false},
      // A folder given with a closing slash, and the root.
      {"file:///home/ann/Tessary/a.txt", "file:///home/ann/Tessary/", true},
      {"file:///home/ann/Tessary", "file:///home/ann/Tessary/", true},
      {"file:///home/ann/Tessary%20Backup", "file:///home/ann/Tessary/", false},
      {"file:///home/ann/a.txt", "file:///", true},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(isAtOrBelowFolder(testCase.url, testCase.folderUrl), testCase.below)
        << testCase.url << " in " << testCase.folderUrl;
  }
}

}  // namespace
}  // namespace tessary::finder
