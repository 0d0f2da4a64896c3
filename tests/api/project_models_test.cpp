#include "api/project.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/decoder.h"
#include "api/project_requests.h"

namespace tessary::Api::Projects::Models {
namespace {

using ::testing::ElementsAre;

constexpr const char* kDefaults =
    "assets.view,tasks.view,metadata.view,contracts.viewsigned,assets.create,assets.edit,assets.delete,"
    "tasks.create,tasks.edit,tasks.delete,comments.resolve,collaborators.manage,settings.edit,splits.edit,"
    "metadata.edit,splits.viewall,contracts.edit,project.delete";

nlohmann::json projectJson() {
  return nlohmann::json::parse(R"({
    "projectId": "p1",
    "name": "Album",
    "lastUpdateDate": "2023-05-01T12:34:56.789+02:00",
    "userPermissions": ["assets.view", "assets.edit"],
    "tags": ["a", null, "b"],
    "genres": [],
    "isClosed": false
  })");
}

Project decodeProject(const nlohmann::json& json) { return decoder().decode<Project>(json.dump()); }

TEST(ProjectModelTest, JoinedPermissionsFallBackToTheDefaultsOnlyWhenAbsent) {
  struct Case {
    const char* name;
    std::optional<nlohmann::json> permissions;  // nullopt: the key is missing
    const char* joined;
  };
  const Case cases[] = {
      {"missing", std::nullopt, kDefaults},
      {"null", nlohmann::json(nullptr), kDefaults},
      {"empty", nlohmann::json::array(), ""},
      {"with nulls", nlohmann::json::parse(R"(["assets.view", null, "assets.edit"])"), "assets.view,assets.edit"},
      {"only nulls", nlohmann::json::parse("[null]"), ""},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    auto json = projectJson();
    json.erase("userPermissions");
    if (testCase.permissions) json["userPermissions"] = *testCase.permissions;
    EXPECT_EQ(decodeProject(json).joinedUserPermissions(), testCase.joined);
  }
  EXPECT_EQ(Project::defaultUserPermissions().size(), 18u);
}

TEST(ProjectModelTest, ReadsTheFieldsAndRequiresAllButThePermissions) {
  const Project project = decodeProject(projectJson());
  EXPECT_EQ(project.projectId, "p1");
  EXPECT_EQ(project.name, "Album");
  EXPECT_EQ(project.lastUpdateDate, parseApiDate("2023-05-01T10:34:56.789Z"));
  EXPECT_THAT(project.tags, ElementsAre("a", "b"));
  EXPECT_TRUE(project.genres.empty());
  EXPECT_FALSE(project.isClosed);

  for (const char* key : {"projectId", "name", "lastUpdateDate", "tags", "genres", "isClosed"}) {
    SCOPED_TRACE(key);
    auto json = projectJson();
    json.erase(key);
    EXPECT_THROW(decodeProject(json), nlohmann::json::exception);
  }
  auto numberPermission = projectJson();
  numberPermission["userPermissions"] = nlohmann::json::parse(R"(["a", 3])");
  auto closedAsText = projectJson();
  closedAsText["isClosed"] = "false";
  for (const auto& bad : {numberPermission, closedAsText}) EXPECT_THROW(decodeProject(bad), nlohmann::json::exception);
}

TEST(ProjectModelTest, WritesPermissionsOnlyWhenPresentAndReadsBack) {
  auto json = projectJson();
  json["userPermissions"] = nlohmann::json::parse(R"(["a", null])");
  const Project withPermissions = decodeProject(json);
  const nlohmann::json written = withPermissions;
  EXPECT_EQ(written.at("userPermissions"), nlohmann::json::parse(R"(["a", null])"));
  EXPECT_EQ(written.get<Project>(), withPermissions);

  json.erase("userPermissions");
  EXPECT_FALSE(nlohmann::json(decodeProject(json)).contains("userPermissions"));
}

TEST(ProjectListTest, NullProjectsAreDroppedAndOneBadProjectFailsTheList) {
  const nlohmann::json body = {{"projects", {nullptr, projectJson()}}};
  EXPECT_EQ(decoder().decode<ProjectList>(body.dump()).projects.size(), 1u);
  auto withoutClosed = projectJson();
  withoutClosed.erase("isClosed");
  const nlohmann::json bad = {{"projects", {projectJson(), withoutClosed}}};
  EXPECT_THROW(decoder().decode<ProjectList>(bad.dump()), nlohmann::json::exception);
  EXPECT_THROW(decoder().decode<ProjectList>("{}"), nlohmann::json::exception);
}

TEST(ProjectRequestsTest, CreateAlwaysCarriesTheNameAndUpdateOnlyWhenGiven) {
  EXPECT_EQ(nlohmann::json(CreateProjectRequest{"Album"}).dump(), R"({"name":"Album"})");
  EXPECT_EQ(nlohmann::json(CreateProjectRequest{""}).dump(), R"({"name":""})");
  EXPECT_EQ(nlohmann::json(UpdateProjectRequest{}).dump(), "{}");
  EXPECT_EQ(nlohmann::json(UpdateProjectRequest{"New"}).dump(), R"({"name":"New"})");
}

}  // namespace
}  // namespace tessary::Api::Projects::Models
