// Server items new to the client whose local names collide only because ":" maps to " ": the one
// whose server name needs no mapping keeps its name, locally and on the server, whatever the
// server's order; only the mapped one takes a copy name. Through the app's sync pass against a real
// folder, store and devservice.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/sync/real_pass_fixture.h"

namespace tessary::test {
namespace {

enum class Kind { projectAsset, scrap, project };

struct CollidingNamesCase {
  std::string label;
  Kind kind;
  // A server name that is its own local name.
  std::string unmapped;
  // A server name whose mapped form is canonically `unmapped`.
  std::string mapped;
  // The copy name the mapped item is placed under (and, for an asset, renamed to on the server).
  std::string mappedLocal;
  // Whether the server lists the unmapped item first.
  bool unmappedFirst;
  // The unmapped asset's download fails in the first pass and succeeds in the second.
  bool unmappedDownloadFailsOnce = false;
  // The downloads run one at a time, in the server's order; else side by side.
  bool oneAtATime = false;
};

void PrintTo(const CollidingNamesCase& test, std::ostream* out) { *out << test.label; }

class UnmappedServerNamesTest : public RealPassFixture,
                                public ::testing::WithParamInterface<CollidingNamesCase> {
 protected:
  // The ids the service lists in order: the first listed item gets the first id.
  std::pair<std::string, std::string> unmappedAndMappedIds(const std::string& prefix) const {
    const std::string first = prefix + "1";
    const std::string second = prefix + "2";
    return GetParam().unmappedFirst ? std::pair{first, second} : std::pair{second, first};
  }

  std::vector<std::string> putsTo(const std::string& target) const {
    std::vector<std::string> puts;
    for (const auto& request : requestsWith("PUT")) {
      if (request.target == target) puts.push_back(request.bodyExcerpt);
    }
    return puts;
  }

  void checkAssets() {
    const auto& test = GetParam();
    const bool inProject = test.kind == Kind::projectAsset;
    const std::string projectId = inProject ? "p0" : "";
    if (inProject) seedServerProject(projectId, "Album");
    if (test.oneAtATime) parallelTransfers = 1;
    const auto [unmappedId, mappedId] = unmappedAndMappedIds("a");
    const auto seed = [&](const std::string& assetId, const std::string& filepath) {
      return service.seedAsset({.ownerId = "user-1", .projectId = projectId, .assetId = assetId,
                                .filepath = filepath, .content = "server " + filepath})
          .get<Api::Assets::Models::Asset>();
    };
    // Seeded in id order, as a collaborator would have made them.
    std::vector<Api::Assets::Models::Asset> seeded;
    seeded.push_back(test.unmappedFirst ? seed(unmappedId, test.unmapped) : seed(mappedId, test.mapped));
    seeded.push_back(test.unmappedFirst ? seed(mappedId, test.mapped) : seed(unmappedId, test.unmapped));
    const auto& unmappedAsset = test.unmappedFirst ? seeded[0] : seeded[1];
    if (test.unmappedDownloadFailsOnce) {
      const std::string url = *unmappedAsset.originalFileUrl();
      service.answerWith({"GET", url.substr(service.baseUrl().size())}, {.status = 500});
    }

    runPass();
    if (test.unmappedDownloadFailsOnce) {
      EXPECT_FALSE(std::filesystem::exists(syncDirectory / (inProject ? "Album" : "") / test.unmapped));
      service.clearFaults();
      runPass();
    }

    const auto folder = inProject ? syncDirectory / "Album" : syncDirectory;
    EXPECT_EQ(readFile(folder / test.unmapped), "server " + test.unmapped);
    EXPECT_EQ(readFile(folder / test.mappedLocal), "server " + test.mapped);
    EXPECT_EQ(service.findAsset(unmappedId)->at("filepath"), test.unmapped);
    EXPECT_EQ(service.findAsset(mappedId)->at("filepath"), test.mappedLocal);
    const std::string assets = inProject ? "/v0.1/projects/" + projectId + "/assets/" : "/v0.1/assets/";
    EXPECT_TRUE(putsTo(assets + unmappedId).empty());
    const std::vector<std::string> mappedRename{nlohmann::json({{"filepath", test.mappedLocal}}).dump()};
    EXPECT_EQ(putsTo(assets + mappedId), mappedRename);
  }

  void checkProjects() {
    const auto& test = GetParam();
    const auto [unmappedId, mappedId] = unmappedAndMappedIds("p");
    const auto seed = [&](const std::string& projectId, const std::string& name) {
      seedServerProject(projectId, name);
      seedServerAsset(projectId, "inside.txt", "in " + name);
    };
    seed(unmappedId, test.unmapped);
    seed(mappedId, test.mapped);

    runPass();

    EXPECT_EQ(readFile(syncDirectory / test.unmapped / "inside.txt"), "in " + test.unmapped);
    EXPECT_EQ(readFile(syncDirectory / test.mappedLocal / "inside.txt"), "in " + test.mapped);
    const auto unmappedRow = projectRowAt(test.unmapped);
    const auto mappedRow = projectRowAt(test.mappedLocal);
    ASSERT_TRUE(unmappedRow && mappedRow);
    EXPECT_EQ(unmappedRow->apiProjectId, unmappedId);
    EXPECT_EQ(mappedRow->apiProjectId, mappedId);
    // Only a folder gets a copy name; no project is renamed on the server.
    EXPECT_EQ(service.findProject(unmappedId)->at("name"), test.unmapped);
    EXPECT_EQ(service.findProject(mappedId)->at("name"), test.mapped);
    EXPECT_TRUE(requestsWith("PUT").empty());
  }
};

TEST_P(UnmappedServerNamesTest, TheNameThatNeedsNoMappingKeepsItAndTheMappedOneTakesACopyName) {
  if (GetParam().kind == Kind::project) {
    checkProjects();
  } else {
    checkAssets();
  }
}

INSTANTIATE_TEST_SUITE_P(
    CollidingPairs, UnmappedServerNamesTest,
    ::testing::Values(
        CollidingNamesCase{"AssetMappedFirst", Kind::projectAsset, "a b.txt", "a:b.txt", "a b copy.txt", false},
        CollidingNamesCase{"AssetUnmappedFirst", Kind::projectAsset, "a b.txt", "a:b.txt", "a b copy.txt", true},
        // Its name is free while its download fails: the mapped one still leaves it alone.
        CollidingNamesCase{"AssetUnmappedFirstWhoseDownloadFails", Kind::projectAsset, "a b.txt", "a:b.txt",
                           "a b copy.txt", true, true},
        CollidingNamesCase{"NestedPathMappedFirst", Kind::projectAsset, "dir x/in.txt", "dir:x/in.txt",
                           "dir x/in copy.txt", false},
        // The names are canonically equal: one composed, the other decomposed.
        CollidingNamesCase{"OtherUnicodeFormMappedFirst", Kind::projectAsset, "Caf\u00e9 b.txt",
                           "Cafe\u0301:b.txt", "Cafe\u0301 b copy.txt", false},
        // The same with the mapped one downloaded first and alone: only the unmapped name being held
        // keeps it off that name. Either form may be the unmapped one.
        CollidingNamesCase{"OtherUnicodeFormMappedFirstOneAtATime", Kind::projectAsset, "Caf\u00e9 b.txt",
                           "Cafe\u0301:b.txt", "Cafe\u0301 b copy.txt", false, false, true},
        CollidingNamesCase{"DecomposedUnmappedMappedFirstOneAtATime", Kind::projectAsset, "Cafe\u0301 b.txt",
                           "Caf\u00e9:b.txt", "Caf\u00e9 b copy.txt", false, false, true},
        CollidingNamesCase{"ScrapMappedFirst", Kind::scrap, "a b.txt", "a:b.txt", "a b copy.txt", false},
        CollidingNamesCase{"ScrapUnmappedFirst", Kind::scrap, "a b.txt", "a:b.txt", "a b copy.txt", true},
        CollidingNamesCase{"ScrapUnmappedFirstWhoseDownloadFails", Kind::scrap, "a b.txt", "a:b.txt",
                           "a b copy.txt", true, true},
        CollidingNamesCase{"ScrapOtherUnicodeFormMappedFirstOneAtATime", Kind::scrap, "Caf\u00e9 b.txt",
                           "Cafe\u0301:b.txt", "Cafe\u0301 b copy.txt", false, false, true},
        CollidingNamesCase{"ScrapDecomposedUnmappedMappedFirstOneAtATime", Kind::scrap, "Cafe\u0301 b.txt",
                           "Caf\u00e9:b.txt", "Caf\u00e9 b copy.txt", false, false, true},
        CollidingNamesCase{"ProjectMappedFirst", Kind::project, "P 1", "P:1", "P 1 copy", false},
        CollidingNamesCase{"ProjectUnmappedFirst", Kind::project, "P 1", "P:1", "P 1 copy", true},
        CollidingNamesCase{"ProjectOtherUnicodeFormMappedFirst", Kind::project, "Caf\u00e9 1", "Cafe\u0301:1",
                           "Cafe\u0301 1 copy", false},
        CollidingNamesCase{"ProjectDecomposedUnmappedMappedFirst", Kind::project, "Cafe\u0301 1", "Caf\u00e9:1",
                           "Caf\u00e9 1 copy", false}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace tessary::test
