// Local items without a store row whose names could belong to several server items without a row
// (two server names that map to one local name, and the copy names a first sync gave them): the
// local item's content decides which server item it is, and an item whose content decides nothing
// is held. Through the app's sync pass against a real folder, store and devservice, as after a lost
// store on a folder that a first sync filled.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "api/project_assets.h"
#include "api/projects.h"
#include "tests/sync/real_pass_fixture.h"

namespace tessary::test {
namespace {

using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

using Files = std::map<std::string, std::string>;

class NameCollisionTest : public RealPassFixture {
 protected:
  // A folder below the sync folder with `files` (name -> content) and no row.
  void folderWith(const std::string& name, const Files& files) {
    std::filesystem::create_directories(syncDirectory / name);
    for (const auto& [file, content] : files) diskFileAt(name + "/" + file, content);
  }

  // A server project with `files` (server path -> content); its id.
  std::string serverProjectWith(const std::string& projectId, const std::string& name, const Files& files) {
    seedServerProject(projectId, name);
    for (const auto& [path, content] : files) seedServerAsset(projectId, path, content);
    return projectId;
  }

  std::set<std::string> namesIn(const std::filesystem::path& folder) const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }

  Files filesIn(const std::string& folder) const {
    Files files;
    for (const auto& name : namesIn(syncDirectory / folder)) files[name] = readFile(syncDirectory / folder / name);
    return files;
  }

  // Every request that changes something on the server.
  std::vector<std::string> serverWrites() const {
    std::vector<std::string> writes;
    for (const auto& request : service.requests()) {
      if (request.method != "GET") writes.push_back(request.method + " " + request.target);
    }
    return writes;
  }

  // The sync channel's lines that report a held item.
  std::size_t heldLines() {
    const auto texts = capture.log().texts("sync");
    return static_cast<std::size_t>(
        std::count_if(texts.begin(), texts.end(), [](const std::string& line) { return line.find("is held") != std::string::npos; }));
  }

  // The files of a server project as the server holds them now (server path -> content).
  Files serverFilesOf(const std::string& projectId) {
    Files files;
    for (const auto& asset : Api::ProjectAssets::list(*api, projectId).assets) {
      files[asset.filepath] = service.assetContent(asset.assetId).value_or("<no content>");
    }
    return files;
  }

  // The id of the server project named `name`; none when the server has none or several.
  std::optional<std::string> serverProjectNamed(const std::string& name) {
    std::optional<std::string> found;
    for (const auto& project : Api::Projects::list(*api).projects) {
      if (project.name != name) continue;
      if (found) return std::nullopt;
      found = project.projectId;
    }
    return found;
  }

  std::optional<std::string> projectIdOfFolder(const std::string& folder) {
    const auto row = projectRowAt(folder);
    if (!row) return std::nullopt;
    return row->apiProjectId;
  }

  // The server path of the asset row whose file is `file` (a path below the sync folder).
  std::optional<std::string> serverPathOfRowFor(const std::vector<store::CDAssetReadOnly>& rows,
                                                const std::string& file) {
    const std::string fileNumber = fileNumberOf(syncDirectory / file);
    for (const auto& row : rows) {
      if (row.systemFileId == fileNumber) return row.apiFilePath;
    }
    return std::nullopt;
  }
};

const Files kColonFiles{{"doc.txt", "colon doc"}, {"colon-only.txt", "colon only"}};
const Files kSpaceFiles{{"doc.txt", "space doc"}, {"space-only.txt", "space only"}};

struct FolderPairingCase {
  const char* name;
  // Which server project the server lists first.
  bool colonListedFirst;
  // Which one's files the folder "Plan 2024" holds; "Plan 2024 copy" holds the other's.
  bool colonInPlainFolder;
};

std::ostream& operator<<(std::ostream& stream, const FolderPairingCase& example) { return stream << example.name; }

class FolderPairingCases : public NameCollisionTest, public ::testing::WithParamInterface<FolderPairingCase> {};

TEST_P(FolderPairingCases, EachFolderPairsWithTheProjectWhoseFilesItHolds) {
  const FolderPairingCase& example = GetParam();
  if (example.colonListedFirst) {
    serverProjectWith("p-colon", "Plan:2024", kColonFiles);
    serverProjectWith("p-space", "Plan 2024", kSpaceFiles);
  } else {
    serverProjectWith("p-space", "Plan 2024", kSpaceFiles);
    serverProjectWith("p-colon", "Plan:2024", kColonFiles);
  }
  const std::string colonFolder = example.colonInPlainFolder ? "Plan 2024" : "Plan 2024 copy";
  const std::string spaceFolder = example.colonInPlainFolder ? "Plan 2024 copy" : "Plan 2024";
  folderWith(colonFolder, kColonFiles);
  folderWith(spaceFolder, kSpaceFiles);

  runPass();
  runPass();

  EXPECT_THAT(serverWrites(), IsEmpty());
  EXPECT_THAT(dialogs.opened(), IsEmpty());
  EXPECT_EQ(namesIn(syncDirectory), (std::set<std::string>{"Plan 2024", "Plan 2024 copy"}));
  EXPECT_EQ(filesIn(colonFolder), kColonFiles);
  EXPECT_EQ(filesIn(spaceFolder), kSpaceFiles);
  EXPECT_EQ(projectIdOfFolder(colonFolder), "p-colon");
  EXPECT_EQ(projectIdOfFolder(spaceFolder), "p-space");
  const auto colonRows = cd->loadProjectAssets("p-colon");
  EXPECT_EQ(serverPathOfRowFor(colonRows, colonFolder + "/doc.txt"), "doc.txt");
  EXPECT_EQ(serverPathOfRowFor(colonRows, colonFolder + "/colon-only.txt"), "colon-only.txt");
  const auto spaceRows = cd->loadProjectAssets("p-space");
  EXPECT_EQ(serverPathOfRowFor(spaceRows, spaceFolder + "/doc.txt"), "doc.txt");
  EXPECT_EQ(serverPathOfRowFor(spaceRows, spaceFolder + "/space-only.txt"), "space-only.txt");
  EXPECT_EQ(statusOf(syncDirectory / colonFolder / "doc.txt"), "Synced");
  EXPECT_EQ(statusOf(syncDirectory / spaceFolder / "doc.txt"), "Synced");
  EXPECT_FALSE(logged("is held"));
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderPairingCases,
                         ::testing::Values(
                             // What a first sync that placed the listed-first project first leaves.
                             FolderPairingCase{"ColonFirstInPlainFolder", true, true},
                             FolderPairingCase{"SpaceFirstInPlainFolder", false, false},
                             // And the other way round.
                             FolderPairingCase{"ColonFirstInCopyFolder", true, false},
                             FolderPairingCase{"SpaceFirstInCopyFolder", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct HeldFolderCase {
  const char* name;
  Files plainFolder;
  Files copyFolder;
  // The folders held; any other pairs by its files.
  std::set<std::string> held;
  // The server projects a held folder's log line names.
  std::string candidates;
  // Files of a third server project, named "Plan 2024 copy"; none: no such project.
  std::optional<Files> thirdProject = std::nullopt;
};

std::ostream& operator<<(std::ostream& stream, const HeldFolderCase& example) { return stream << example.name; }

class HeldFolderCases : public NameCollisionTest, public ::testing::WithParamInterface<HeldFolderCase> {};

TEST_P(HeldFolderCases, AFolderItsFilesDoNotDecideIsHeldAndNothingOfItMoves) {
  const HeldFolderCase& example = GetParam();
  serverProjectWith("p-colon", "Plan:2024", kColonFiles);
  serverProjectWith("p-space", "Plan 2024", kSpaceFiles);
  if (example.thirdProject) serverProjectWith("p-third", "Plan 2024 copy", *example.thirdProject);
  folderWith("Plan 2024", example.plainFolder);
  folderWith("Plan 2024 copy", example.copyFolder);

  runPass();
  EXPECT_EQ(heldLines(), example.held.size());
  runPass();
  // One line per held folder and pass.
  EXPECT_EQ(heldLines(), 2 * example.held.size());

  EXPECT_THAT(serverWrites(), IsEmpty());
  EXPECT_THAT(dialogs.opened(), IsEmpty());
  // Neither server project is downloaded into a copy-named folder while a folder is held.
  EXPECT_EQ(namesIn(syncDirectory), (std::set<std::string>{"Plan 2024", "Plan 2024 copy"}));
  EXPECT_EQ(filesIn("Plan 2024"), example.plainFolder);
  EXPECT_EQ(filesIn("Plan 2024 copy"), example.copyFolder);
  for (const auto& folder : example.held) {
    SCOPED_TRACE(folder);
    EXPECT_TRUE(logged("Folder \"" + folder + "\" is held: it could be the server project " + example.candidates));
    EXPECT_FALSE(projectRowAt(folder));
    EXPECT_EQ(statusOf(syncDirectory / folder), "SyncFailed");
    for (const auto& [file, content] : filesIn(folder)) {
      EXPECT_EQ(statusOf(syncDirectory / folder / file), "SyncFailed") << file;
    }
  }
  if (!example.held.count("Plan 2024")) EXPECT_EQ(projectIdOfFolder("Plan 2024"), "p-colon");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldFolderCases,
    ::testing::Values(
        // Each folder matches both projects once.
        HeldFolderCase{"Tie",
                       {{"colon-only.txt", "colon only"}, {"space-only.txt", "space only"}},
                       {{"colon-only.txt", "colon only"}, {"space-only.txt", "space only"}},
                       {"Plan 2024", "Plan 2024 copy"},
                       "\"Plan:2024\" or \"Plan 2024\""},
        // Same names, other bytes.
        HeldFolderCase{"NoMatch",
                       {{"doc.txt", "edited"}},
                       {{"doc.txt", "edited too"}, {"notes.txt", "new"}},
                       {"Plan 2024", "Plan 2024 copy"},
                       "\"Plan:2024\" or \"Plan 2024\""},
        // The plain folder decides for "Plan:2024"; the copy could still be "Plan 2024" or the server's
        // "Plan 2024 copy" and matches nothing of either.
        HeldFolderCase{"OneDecidedOneHeld",
                       kColonFiles,
                       {{"doc.txt", "unrelated"}},
                       {"Plan 2024 copy"},
                       "\"Plan:2024\", \"Plan 2024\" or \"Plan 2024 copy\"",
                       Files{{"doc.txt", "third doc"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// What a folder is after a pass: a server project's id, a project made from the folder, or held.
const std::string kNewProject = "<new project>";

// The rules by which a folder's files decide among the server projects it could be: only the ones
// no other folder took, at least one file matching, each file counted once per project, and with
// one project left and no file matching, the folder is matched as any folder is.
struct FolderDecisionCase {
  const char* name;
  // The server's "Plan:2024" (p-colon) and "Plan 2024" (p-space).
  Files colonProject;
  Files spaceProject;
  Files plainFolder;
  // "Plan 2024 copy"; none: no such folder.
  std::optional<Files> copyFolder;
  // What each folder is, from the first pass on; none: held.
  std::optional<std::string> plainIs;
  std::optional<std::string> copyIs;
};

std::ostream& operator<<(std::ostream& stream, const FolderDecisionCase& example) { return stream << example.name; }

class FolderDecisionCases : public NameCollisionTest, public ::testing::WithParamInterface<FolderDecisionCase> {};

TEST_P(FolderDecisionCases, AFolderTakesOnlyAProjectItsFilesChooseAndNoServerFileChanges) {
  const FolderDecisionCase& example = GetParam();
  serverProjectWith("p-colon", "Plan:2024", example.colonProject);
  serverProjectWith("p-space", "Plan 2024", example.spaceProject);
  folderWith("Plan 2024", example.plainFolder);
  if (example.copyFolder) folderWith("Plan 2024 copy", *example.copyFolder);
  struct Folder {
    std::string name;
    Files files;
    std::optional<std::string> is;
  };
  std::vector<Folder> folders{{"Plan 2024", example.plainFolder, example.plainIs}};
  if (example.copyFolder) folders.push_back({"Plan 2024 copy", *example.copyFolder, example.copyIs});
  const auto heldFolders = static_cast<std::size_t>(
      std::count_if(folders.begin(), folders.end(), [](const Folder& folder) { return !folder.is; }));

  for (std::size_t pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    runPass();

    EXPECT_EQ(heldLines(), pass * heldFolders);
    // Neither project got a file or a version from a folder that is not its own.
    EXPECT_EQ(serverFilesOf("p-colon"), example.colonProject);
    EXPECT_EQ(serverFilesOf("p-space"), example.spaceProject);
    for (const auto& folder : folders) {
      SCOPED_TRACE(folder.name);
      EXPECT_EQ(filesIn(folder.name), folder.files);
      if (!folder.is) {
        EXPECT_TRUE(logged("Folder \"" + folder.name +
                           "\" is held: it could be the server project \"Plan:2024\" or \"Plan 2024\""));
        EXPECT_FALSE(projectRowAt(folder.name));
        EXPECT_EQ(statusOf(syncDirectory / folder.name), "SyncFailed");
      } else if (*folder.is == kNewProject) {
        const auto made = serverProjectNamed(folder.name);
        EXPECT_TRUE(made) << "no server project of that name";
        EXPECT_EQ(projectIdOfFolder(folder.name), made);
        if (made) EXPECT_EQ(serverFilesOf(*made), folder.files);
      } else {
        EXPECT_EQ(projectIdOfFolder(folder.name), folder.is);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderDecisionCases,
    ::testing::Values(
        // "Plan 2024" takes "Plan:2024"; the copy holds no file of "Plan 2024", the one project left,
        // and is a project of its own at once, as the next pass would take it.
        FolderDecisionCase{"CopyWithNoFileOfTheLastProjectIsANewProject",
                           kColonFiles,
                           kSpaceFiles,
                           kColonFiles,
                           Files{{"doc.txt", "copy doc"}},
                           "p-colon",
                           kNewProject},
        // The copy's files match only "Plan:2024", which "Plan 2024" took.
        FolderDecisionCase{"CopyWithTheTakenProjectsFilesIsANewProject",
                           kColonFiles,
                           kSpaceFiles,
                           kColonFiles,
                           Files{{"colon-only.txt", "colon only"}, {"mine.txt", "mine"}},
                           "p-colon",
                           kNewProject},
        // Two files of "Plan:2024" land at "a b.txt": the folder's one file there matches it once,
        // as "x.txt" matches "Plan 2024" once.
        FolderDecisionCase{"AFileMatchingTwoFilesOfOneProjectCountsOnce",
                           Files{{"a:b.txt", "same"}, {"a b.txt", "same"}},
                           Files{{"x.txt", "x"}},
                           Files{{"a b.txt", "same"}, {"x.txt", "x"}},
                           std::nullopt,
                           std::nullopt,
                           std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Files inside one project, and scraps, whose server names collide under the ":" mapping.
struct FileCollisionCase {
  const char* name;
  bool scraps;
  // The bytes of the local "a b.txt" and "a b copy.txt".
  std::string plainFile;
  std::string copyFile;
  // The server path each local file pairs with; none: held.
  std::optional<std::string> plainPairsWith;
  std::optional<std::string> copyPairsWith;
};

std::ostream& operator<<(std::ostream& stream, const FileCollisionCase& example) { return stream << example.name; }

class FileCollisionCases : public NameCollisionTest, public ::testing::WithParamInterface<FileCollisionCase> {};

TEST_P(FileCollisionCases, EachFilePairsByItsContentOrIsHeld) {
  const FileCollisionCase& example = GetParam();
  std::optional<store::CDProjectReadOnly> project;
  if (!example.scraps) project = syncedProject("p-1", "Album");
  const std::string projectId = project ? "p-1" : "";
  const std::string folder = project ? "Album/" : "";
  const auto colon = seedServerAsset(projectId, "a:b.txt", "colon bytes");
  const auto space = seedServerAsset(projectId, "a b.txt", "space bytes");
  diskFileAt(folder + "a b.txt", example.plainFile);
  diskFileAt(folder + "a b copy.txt", example.copyFile);

  runPass();

  EXPECT_THAT(serverWrites(), IsEmpty());
  EXPECT_THAT(dialogs.opened(), IsEmpty());
  const std::filesystem::path place = project ? syncDirectory / "Album" : syncDirectory;
  EXPECT_EQ(namesIn(place), (std::set<std::string>{"a b.txt", "a b copy.txt"}));
  EXPECT_EQ(readFile(place / "a b.txt"), example.plainFile);
  EXPECT_EQ(readFile(place / "a b copy.txt"), example.copyFile);
  EXPECT_EQ(service.assetContent(colon.assetId), "colon bytes");
  EXPECT_EQ(service.assetContent(space.assetId), "space bytes");

  const auto rows = project ? cd->loadProjectAssets("p-1") : cd->loadScraps();
  const struct {
    std::string file;
    std::optional<std::string> pairsWith;
  } expectations[] = {{"a b.txt", example.plainPairsWith}, {"a b copy.txt", example.copyPairsWith}};
  for (const auto& expected : expectations) {
    SCOPED_TRACE(expected.file);
    EXPECT_EQ(serverPathOfRowFor(rows, folder + expected.file), expected.pairsWith);
    EXPECT_EQ(statusOf(place / expected.file), expected.pairsWith ? "Synced" : "SyncFailed");
    EXPECT_EQ(logged("File \"" + folder + expected.file + "\" is held: it could be the server file \"a:b.txt\" or \"a b.txt\""),
              !expected.pairsWith);
  }
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(!!example.plainPairsWith + !!example.copyPairsWith));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileCollisionCases,
    ::testing::Values(
        FileCollisionCase{"ColonInPlainName", false, "colon bytes", "space bytes", "a:b.txt", "a b.txt"},
        FileCollisionCase{"SpaceInPlainName", false, "space bytes", "colon bytes", "a b.txt", "a:b.txt"},
        FileCollisionCase{"NoMatch", false, "edited", "edited too", std::nullopt, std::nullopt},
        FileCollisionCase{"ScrapsColonInPlainName", true, "colon bytes", "space bytes", "a:b.txt", "a b.txt"},
        FileCollisionCase{"ScrapsNoMatch", true, "edited", "edited too", std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The same rules for files. Server files "a:b" and "a b" both map to "a b"; the local "a b", read
// first, takes "a:b" by its content, so "a b copy" could only be "a b" but does not hold its content:
// it is a file of its own at once.
struct FileDecisionCase {
  const char* name;
  bool scraps;
  std::string copyFile;
};

std::ostream& operator<<(std::ostream& stream, const FileDecisionCase& example) { return stream << example.name; }

class FileDecisionCases : public NameCollisionTest, public ::testing::WithParamInterface<FileDecisionCase> {};

TEST_P(FileDecisionCases, ACopyFileTakesNoServerFileItsContentDoesNotChoose) {
  const FileDecisionCase& example = GetParam();
  std::optional<store::CDProjectReadOnly> project;
  if (!example.scraps) project = syncedProject("p-1", "Album");
  const std::string folder = project ? "Album/" : "";
  const auto colon = seedServerAsset(project ? "p-1" : "", "a:b", "colon bytes");
  const auto space = seedServerAsset(project ? "p-1" : "", "a b", "space bytes");
  diskFileAt(folder + "a b", "colon bytes");
  diskFileAt(folder + "a b copy", example.copyFile);

  runPass();

  EXPECT_EQ(heldLines(), 0u);
  EXPECT_EQ(service.assetContent(colon.assetId), "colon bytes");
  EXPECT_EQ(service.assetContent(space.assetId), "space bytes");
  EXPECT_EQ(readFile(syncDirectory / (folder + "a b")), "colon bytes");
  EXPECT_EQ(readFile(syncDirectory / (folder + "a b copy")), example.copyFile);
  const auto rows = project ? cd->loadProjectAssets("p-1") : cd->loadScraps();
  EXPECT_EQ(serverPathOfRowFor(rows, folder + "a b"), "a:b");
  EXPECT_EQ(serverPathOfRowFor(rows, folder + "a b copy"), "a b copy");
  // It went up with its own content.
  const std::string copyNumber = fileNumberOf(syncDirectory / (folder + "a b copy"));
  for (const auto& row : rows) {
    if (row.systemFileId == copyNumber) EXPECT_EQ(service.assetContent(row.apiAssetId.value_or("")), example.copyFile);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FileDecisionCases,
                         ::testing::Values(FileDecisionCase{"NoMatch", false, "copy bytes"},
                                           // The content of "a:b", which "a b" took.
                                           FileDecisionCase{"TheTakenFilesContent", false, "colon bytes"},
                                           FileDecisionCase{"ScrapsNoMatch", true, "copy bytes"},
                                           FileDecisionCase{"ScrapsTheTakenFilesContent", true, "colon bytes"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessary::test
