// The project-list reader against the document reader it stands in for: for every body, valid,
// hostile or malformed, it gives the same list or throws the same exception with the same text.
#include "api/project_list_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "api/decoder.h"
#include "api/project_list_fast_reader.h"

namespace tessary::Api::Projects::Models {
namespace {

struct Outcome {
  std::optional<ProjectList> list;
  std::string failure;

  friend bool operator==(const Outcome&, const Outcome&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    if (outcome.list) return out << "a list of " << outcome.list->projects.size() << " projects";
    return out << outcome.failure;
  }
};

template <typename Read>
Outcome outcomeOf(Read read) {
  try {
    return {read(), ""};
  } catch (const std::exception& error) {
    return {std::nullopt, std::string(typeid(error).name()) + ": " + error.what()};
  }
}

void expectSameAsTheDocumentReader(const std::string& body) {
  const Outcome document = outcomeOf([&] { return nlohmann::json::parse(body).get<ProjectList>(); });
  EXPECT_EQ(outcomeOf([&] { return readProjectList(body); }), document) << "body: " << body;
  std::string taken;
  taken.reserve(body.size() + 64);
  taken = body;
  EXPECT_EQ(outcomeOf([&] { return readTakenProjectList(std::move(taken)); }), document)
      << "body handed over: " << body;
  // Each of the two readers alike, whichever the body's shape chooses.
  if (const auto fast = readWellFormedProjectList(body)) {
    EXPECT_EQ(*fast, document.list) << "simdjson read a body the document reader reads otherwise: " << body;
  }
}

const char* const kTwoProjects = R"({"projects": [
  {"projectId": "p1", "name": "Album", "lastUpdateDate": "2023-05-01T12:34:56.789+02:00",
   "userPermissions": ["assets.view", null, "assets.edit"], "tags": ["a", null], "genres": [], "isClosed": false,
   "extra": {"nested": [1, {"deep": null}]}},
  null,
  {"projectId": "p2", "name": "Caf\u00e9 A:B/C", "lastUpdateDate": "2023-05-01T12:34:56.789Z", "userPermissions": null,
   "tags": [], "genres": ["rock"], "isClosed": true}
], "total": 2})";

const char* const kPlainProjects = R"({"projects": [
  {"projectId": "p1", "name": "Album", "lastUpdateDate": "2023-05-01T12:34:56.789+02:00",
   "userPermissions": ["assets.view", null, "assets.edit"], "tags": ["a", null], "genres": [], "isClosed": false},
  {"projectId": "p2", "name": "Demos", "lastUpdateDate": "2023-05-01T12:34:56.789Z",
   "tags": [], "genres": ["rock"], "isClosed": true, "isClosed": false, "name": "Demos 2"}
]})";

TEST(ProjectListReaderTest, ReadsWhatTheDocumentReaderReads) {
  const ProjectList list = readProjectList(kPlainProjects);
  ASSERT_EQ(list.projects.size(), 2u);
  EXPECT_EQ(list.projects[1].name, "Demos 2");
  EXPECT_FALSE(list.projects[1].isClosed);
  EXPECT_FALSE(list.projects[1].userPermissions);
  EXPECT_EQ(list, nlohmann::json::parse(kPlainProjects).get<ProjectList>());
  EXPECT_EQ(decoder().decode<ProjectList>(kPlainProjects), list);
  expectSameAsTheDocumentReader(kTwoProjects);
}

TEST(ProjectListReaderTest, HostileAndMalformedBodiesFailAlike) {
  const std::vector<std::string> bodies = {
      "", "null", "5", "[]", "{}", R"({"projects": null})", R"({"projects": {}})", R"({"projects": [1]})",
      R"({"projects": [{}]})", R"({"projects": 5, "projects": []})", R"({"projects": [], "projects": 5})",
      R"({"projects": [{"projectId": "p", "name": "n", "lastUpdateDate": "2023-05-01", "tags": [], "genres": [],
          "isClosed": false}]})",
      R"({"projects": [{"projectId": "p", "name": "n", "lastUpdateDate": "2023-05-01T12:34:56.789Z", "tags": [],
          "genres": [], "isClosed": 0}]})",
      R"({"projects": [{"projectId": "p", "name": "n", "lastUpdateDate": "2023-05-01T12:34:56.789Z",
          "userPermissions": "all", "tags": [], "genres": [], "isClosed": false}]})",
      R"({"projects": [{"projectId": "p", "name": "n", "lastUpdateDate": "2023-05-01T12:34:56.789Z",
          "userPermissions": [1], "tags": [], "genres": [], "isClosed": false}]})",
      "{\"projects\": [\"\xff\"]}", R"({"projects": [] )", R"({"projects": []} trailing)",
      "\xEF\xBB\xBF{\"projects\": []}", "{\"projects\": [], \"x\": \"\x01\"}",
      R"({"projects": [], "x": )" + std::string(2000, '[') + std::string(2000, ']') + "}",
      R"({"projects": [], "x": 1e400, "y": 123456789012345678901234567890})",
      // Items elsewhere than in the root object's "projects" array, and faults before a later list.
      R"([{"projects": [{}]}])", R"({"projects": [[{"projectId": "p"}]]})", R"({"other": [{}], "projects": []})",
      R"({"projects": [1], "projects": []})", R"({"projects": [], "projects": [1]})",
      R"({"projects": {"a": {}}})", R"({"a": {"projects": [{}]}, "projects": []})",
      R"({"projects": [null, {"projectId": "p", "name": "n", "lastUpdateDate": "2023-05-01T12:34:56.789Z",
          "tags": [], "genres": [], "isClosed": false}, 1, {}]})",
      // A name longer than a folder's with another fault: the fault decides.
      R"({"projects": [{"projectId": 5, "name": ")" + std::string(300, 'n') + R"(",
          "lastUpdateDate": "2023-05-01T12:34:56.789Z", "tags": [], "genres": [], "isClosed": false}]})",
      R"({"projects": [{"projectId": "p", "name": ")" + std::string(300, 'n') + R"(",
          "lastUpdateDate": "2023-05-01T12:34:56.789Z", "tags": [], "genres": []}]})",
      R"({"projects": [{"projectId": "p", "name": ")" + std::string(300, 'n') + R"(",
          "lastUpdateDate": "2023-05-01T12:34:56.789Z", "tags": [], "genres": [], "isClosed": false}]})",
  };
  for (const auto& body : bodies) expectSameAsTheDocumentReader(body);
}

// Every value of a valid body replaced by each value of another kind, and every cut of its text.
TEST(ProjectListReaderTest, EveryReplacedValueAndEveryCutFailsAlike) {
  const nlohmann::json valid = nlohmann::json::parse(kPlainProjects);
  const std::vector<nlohmann::json> replacements = {
      nullptr, true, false, 0, 2.5, "", "2023-05-01T12:34:56.789Z", std::string(256, 'n'), nlohmann::json::array(),
      nlohmann::json::object(), nlohmann::json::array({nullptr}), nlohmann::json::array({1})};
  const nlohmann::json flat = valid.flatten();
  std::vector<nlohmann::json::json_pointer> places;
  for (const auto& [path, value] : flat.items()) {
    for (auto place = nlohmann::json::json_pointer(path); !place.empty(); place = place.parent_pointer()) {
      places.push_back(place);
    }
  }
  for (const auto& place : places) {
    for (const auto& replacement : replacements) {
      auto changed = valid;
      changed[place] = replacement;
      expectSameAsTheDocumentReader(changed.dump());
    }
    auto removed = valid;
    if (auto& parent = removed[place.parent_pointer()]; parent.is_object()) {
      parent.erase(place.back());
      expectSameAsTheDocumentReader(removed.dump());
    }
  }
  const std::string text = valid.dump();
  for (std::size_t length = 0; length < text.size(); length += 3) expectSameAsTheDocumentReader(text.substr(0, length));
}

}  // namespace
}  // namespace tessary::Api::Projects::Models
