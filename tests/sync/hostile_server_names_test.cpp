// Hostile server data through the app's sync pass, over a real folder, store and devservice: projects
// and assets whose names and paths are generated from pieces that try to leave the sync folder,
// hide, collide with local items or break the file system's rules. Whatever the server sends,
// nothing is written outside the sync folder and no file that was there before is replaced.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/sync/real_pass_fixture.h"

namespace tessary::test {
namespace {

// The pieces names are made of; "/" and "" join them.
std::vector<std::string> hostilePieces(const std::filesystem::path& outsideFile) {
  return {
      "..",
      ".",
      "",
      "/",
      "//",
      "/etc/passwd",
      outsideFile.string(),  // an absolute path to an existing file outside the sync folder
      "../outside.txt",
      "../../outside.txt",
      "a/../..",
      ".hidden",
      "..hidden",
      "Album",                // a local folder that has no project yet
      "A:B",                  // maps to the local folder "A B"
      "x/y",                  // a "/" in a project name or a scrap
      "notes.txt",            // a local file that has no asset yet
      "Caf\u00e9",            // composed; the local folder is decomposed
      "Cafe\u0301",           // decomposed
      std::string("nul\0byte", 8),
      std::string(300, 'n'),  // longer than a file name may be
      " ",
      "~",
      "%2e%2e",
      ":",
      "..:..",
      "\\..\\",
      "\n",
  };
}

std::string hostileName(std::mt19937& random, const std::vector<std::string>& pieces) {
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<int> count(1, 3);
  std::bernoulli_distribution slash(0.6);
  std::string name = pieces[piece(random)];
  for (int more = count(random) - 1; more > 0; --more) name += (slash(random) ? "/" : "") + pieces[piece(random)];
  return name;
}

class HostileServerNamesTest : public RealPassFixture {
 protected:
  static constexpr std::uint32_t kSeed = 20240520;
  static constexpr int kProjects = 80;
  static constexpr int kAssetsPerProject = 3;
  static constexpr int kScraps = 80;

  std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path localFile(const std::filesystem::path& file, const std::string& content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    before_[file] = content;
    return file;
  }

  // The places below the test's folder that the app writes besides the sync folder: the store and
  // the app-group defaults (with the temporary file its replacement goes through).
  bool isAppPlace(const std::filesystem::path& item) const {
    const auto relative = item.lexically_relative(folder.path());
    const std::string first = relative.begin()->string();
    return first == "Tessary" || first == "store" || first.starts_with("group.json") ||
           first.starts_with(".group.json");
  }

  std::map<std::filesystem::path, std::string> before_;
};

TEST_F(HostileServerNamesTest, NothingIsWrittenOutsideTheSyncFolderAndNoFileIsReplaced) {
  const auto outside = localFile(folder.path() / "outside.txt", "outside");
  localFile(syncDirectory / "notes.txt", "local notes");
  localFile(syncDirectory / "Album" / "a.txt", "local album file");
  localFile(syncDirectory / "A B" / "b.txt", "local A B file");
  localFile(syncDirectory / "Cafe\u0301" / "c.txt", "local cafe file");
  localFile(syncDirectory / "x:y" / "d.txt", "local x:y file");

  std::mt19937 random(kSeed);
  const auto pieces = hostilePieces(outside);
  std::set<std::string> tried;
  for (int project = 0; project < kProjects; ++project) {
    const std::string name = hostileName(random, pieces);
    tried.insert(name);
    const std::string projectId = "p" + std::to_string(project);
    service.seedProject({.ownerId = "user-1", .projectId = projectId, .name = name});
    for (int asset = 0; asset < kAssetsPerProject; ++asset) {
      const std::string path = hostileName(random, pieces);
      tried.insert(path);
      service.seedAsset({.ownerId = "user-1", .projectId = projectId, .filepath = path, .content = "server " + path});
    }
  }
  for (int scrap = 0; scrap < kScraps; ++scrap) {
    const std::string path = hostileName(random, pieces);
    tried.insert(path);
    service.seedAsset({.ownerId = "user-1", .filepath = path, .content = "server scrap " + path});
  }
  std::cout << "hostile names: " << tried.size() << " different ones in "
            << kProjects * (1 + kAssetsPerProject) + kScraps << " project names and asset paths, seed " << kSeed
            << std::endl;
  RecordProperty("hostile_names", static_cast<int>(tried.size()));
  RecordProperty("seed", static_cast<int>(kSeed));

  runPass();
  runPass();

  for (const auto& [file, content] : before_) {
    SCOPED_TRACE(file.string());
    ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
    EXPECT_EQ(contentsOf(file), content);
  }
  std::size_t inSyncFolder = 0;
  for (auto entry = std::filesystem::recursive_directory_iterator(folder.path());
       entry != std::filesystem::recursive_directory_iterator(); ++entry) {
    const auto& item = entry->path();
    EXPECT_FALSE(entry->is_symlink()) << item;
    if (before_.contains(item)) continue;
    EXPECT_TRUE(isAppPlace(item)) << "written outside the sync folder: " << item;
    if (item.lexically_relative(syncDirectory).begin()->string() != "..") ++inSyncFolder;
  }
  // The pass did sync the names it could take, so the checks above saw real downloads.
  std::cout << "items in the sync folder after the passes: " << inSyncFolder << std::endl;
  EXPECT_GT(inSyncFolder, 40u);
}

}  // namespace
}  // namespace tessary::test
