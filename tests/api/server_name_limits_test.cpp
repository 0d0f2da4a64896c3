// A name from the server that no file system takes (a component over 255 bytes, a path over 4096)
// is refused where the list is read: that item only, the rest of the list as before, with one log
// line that quotes the name's first 64 bytes. Every reader of a list (simdjson, the event reader for
// bodies with "\u" escapes, the document reader) refuses alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/asset.h"
#include "api/asset_list_reader.h"
#include "api/decoder.h"
#include "api/project.h"
#include "tests/support/log_capture.h"

namespace tessary::Api {
namespace {

using Assets::Models::AssetList;
using Projects::Models::ProjectList;

const std::string kLogLine = "[!!] The server sent a name longer than a file system allows, its item is left out: ";

// `count` names of `length` bytes joined with "/".
std::string pathOf(std::size_t count, std::size_t length, std::size_t lastLength) {
  std::string path;
  for (std::size_t i = 0; i + 1 < count; ++i) path += std::string(length, 'd') + "/";
  return path + std::string(lastLength, 'f');
}

std::string repeated(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

struct NameCase {
  std::string label;
  std::string name;
  bool fits;
  // The first 64 bytes, not cut inside a character.
  std::string start;
};

std::vector<NameCase> componentCases() {
  return {
      {"255 bytes", std::string(255, 'n'), true, ""},
      {"256 bytes", std::string(256, 'n'), false, std::string(64, 'n')},
      {"128 two-byte characters", repeated("\xC3\xA9", 128), false, repeated("\xC3\xA9", 32)},
      {"a character across byte 64", "x" + repeated("\xC3\xA9", 200), false, "x" + repeated("\xC3\xA9", 31)},
      {"20 MB", std::string(20'000'000, 'n'), false, std::string(64, 'n')},
  };
}

std::string assetJson(const std::string& id, const std::string& filepath) {
  return R"({"assetId": ")" + id + R"(", "originalHash": "h", "files": [{"type": "original", "url": "u"}],
      "uploadDate": "2023-05-01T12:34:56.789Z", "currentVersion": 1, "filepath": ")" + filepath + R"(", "tags": []})";
}

std::string assetListBody(const std::string& filepath, bool escaped) {
  // A "\u" escape makes the list go through the event reader rather than simdjson.
  return R"({"assets": [)" + assetJson("a1", "kick.wav") + ", null, " + assetJson("a2", filepath) + ", " +
         assetJson("a3", "snare.wav") + "]" + (escaped ? R"(, "x": "\u0041")" : "") + "}";
}

void expectOneLogLineAtMost(test::ScopedLogCapture& capture, const NameCase& c, const std::string& id) {
  std::vector<std::string> lines;
  for (const auto& text : capture.log().texts("api"))
    if (text.starts_with(kLogLine)) lines.push_back(text);
  if (c.fits) {
    EXPECT_TRUE(lines.empty());
  } else {
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], kLogLine + "(id) " + id + " (name starts with) " + c.start + " ");
  }
}

void expectAssetList(const std::string& filepath, const NameCase& c) {
  for (const bool escaped : {false, true}) {
    SCOPED_TRACE(escaped ? "event reader" : "simdjson");
    const std::string body = assetListBody(filepath, escaped);
    test::ScopedLogCapture capture;
    const AssetList list = decoder().decode<AssetList>(body);
    std::vector<std::string> paths;
    for (const auto& asset : list.assets) paths.push_back(asset.assetId + " " + asset.filepath.substr(0, 8));
    if (c.fits) {
      EXPECT_EQ(paths, (std::vector<std::string>{"a1 kick.wav", "a2 " + filepath.substr(0, 8), "a3 snare.wa"}));
      EXPECT_TRUE(list.refused.empty());
    } else {
      EXPECT_EQ(paths, (std::vector<std::string>{"a1 kick.wav", "a3 snare.wa"}));
      ASSERT_EQ(list.refused.size(), 1u);
      EXPECT_EQ(list.refused[0].id, "a2");
      EXPECT_EQ(list.refused[0].nameStart, c.start);
    }
    expectOneLogLineAtMost(capture, c, "a2");
    if (filepath.size() < 100'000) {
      // The document reader the streamed ones stand in for.
      EXPECT_TRUE(nlohmann::json::parse(body).get<AssetList>() == list);
    }
  }
}

TEST(ServerNameLimitsTest, AScrapNameOverAComponentIsLeftOutOfItsList) {
  for (const auto& c : componentCases()) {
    SCOPED_TRACE(c.label);
    expectAssetList(c.name, c);
  }
}

TEST(ServerNameLimitsTest, AProjectAssetPathOverAComponentOrTheWholePathIsLeftOut) {
  const std::vector<NameCase> cases = {
      {"a folder of 255 bytes", std::string(255, 'd') + "/kick.wav", true, ""},
      {"a folder of 256 bytes", std::string(256, 'd') + "/kick.wav", false, std::string(64, 'd')},
      {"a file of 256 bytes in a folder", "Drums/" + std::string(256, 'f'), false, "Drums/" + std::string(58, 'f')},
      // 17 names of 240 bytes and 16 "/" make 4096 bytes.
      {"4096 bytes in all", pathOf(17, 240, 240), true, ""},
      {"4097 bytes in all", pathOf(17, 240, 241), false, std::string(64, 'd')},
  };
  ASSERT_EQ(cases[3].name.size(), 4096u);
  ASSERT_EQ(cases[4].name.size(), 4097u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    expectAssetList(c.name, c);
  }
}

std::string projectJson(const std::string& id, const std::string& name) {
  return R"({"projectId": ")" + id + R"(", "name": ")" + name +
         R"(", "lastUpdateDate": "2023-05-01T12:34:56.789Z", "tags": [], "genres": [], "isClosed": false})";
}

TEST(ServerNameLimitsTest, AProjectNameOverAComponentIsLeftOutOfTheProjectList) {
  for (const auto& c : componentCases()) {
    SCOPED_TRACE(c.label);
    const std::string body = R"({"projects": [)" + projectJson("p1", "Album") + ", " + projectJson("p2", c.name) +
                             ", " + projectJson("p3", "Demos") + "]}";
    test::ScopedLogCapture capture;
    const ProjectList list = decoder().decode<ProjectList>(body);
    std::vector<std::string> ids;
    for (const auto& project : list.projects) ids.push_back(project.projectId);
    const std::vector<std::string> expected =
        c.fits ? std::vector<std::string>{"p1", "p2", "p3"} : std::vector<std::string>{"p1", "p3"};
    EXPECT_EQ(ids, expected);
    if (!c.fits) {
      ASSERT_EQ(list.refused.size(), 1u);
      EXPECT_EQ(list.refused[0].id, "p2");
    }
    expectOneLogLineAtMost(capture, c, "p2");
  }
}

// Only an item that fits the model otherwise is refused: any other fault of it still fails the list.
TEST(ServerNameLimitsTest, AnItemWithAnotherFaultStillFailsItsList) {
  const std::string longName(300, 'n');
  const std::string assets = R"({"assets": [{"assetId": 5, "originalHash": "h", "files": [],
      "uploadDate": "2023-05-01T12:34:56.789Z", "currentVersion": 1, "filepath": ")" + longName + R"(", "tags": []}]})";
  EXPECT_ANY_THROW(decoder().decode<AssetList>(assets));
  EXPECT_ANY_THROW(decoder().decode<AssetList>(assets.substr(0, assets.size() - 1) + R"(, "x": "\u0041"})"));
  const std::string projects =
      R"({"projects": [{"projectId": "p", "name": ")" + longName + R"(", "tags": [], "genres": [], "isClosed": false}]})";
  EXPECT_ANY_THROW(decoder().decode<ProjectList>(projects));
}

}  // namespace
}  // namespace tessary::Api
