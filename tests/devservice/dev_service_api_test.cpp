// The API routes of the devservice, over HTTP on 127.0.0.1: shapes, state changes, users kept apart.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <stdexcept>

#include "tests/devservice/dev_service_fixture.h"
#include "tests/devservice/raw_http.h"
#include "tools/devservice/service_error.h"

namespace tessary::devservice::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// SHA-256 of "hello".
constexpr const char* kHelloHash =
    "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";

// The path part of a URL the service handed out, for fetching it with the test's client.
std::string pathOf(const std::string& url) {
  const auto afterScheme = url.find("://");
  return url.substr(url.find('/', afterScheme + 3));
}

class ApiRoutesTest : public DevServiceTest {
 protected:
  std::string download(const nlohmann::json& asset) {
    const auto result = client->Get(pathOf(asset["files"][0]["url"]).c_str());
    if (!result || result->status != 200) return "<not served>";
    return result->body;
  }
};

TEST_F(ApiRoutesTest, EveryVersionedRouteWantsAValidBearerToken) {
  const std::vector<std::pair<std::string, std::string>> routes = {
      {"GET", "/v0.1/assets"},          {"POST", "/v0.1/assets"},
      {"PUT", "/v0.1/assets/x"},        {"DELETE", "/v0.1/assets/x"},
      {"POST", "/v0.1/assets/x/versions"}, {"GET", "/v0.1/projects"},
      {"POST", "/v0.1/projects"},       {"GET", "/v0.1/projects/p/assets"},
      {"GET", "/v0.1/users/me"},        {"GET", "/v0.1/users/me:counters"},
  };
  const std::vector<httplib::Headers> refused = {
      {}, bearer("wrong"), {{"Authorization", "t1"}}, {{"Authorization", "Basic t1"}},
      bearer(""),
  };
  for (const auto& [method, path] : routes) {
    for (const auto& headers : refused) {
      httplib::Request request;
      request.method = method;
      request.path = path;
      request.headers = headers;
      const auto result = client->send(request);
      ASSERT_TRUE(result);
      EXPECT_EQ(result->status, 401) << method << " " << path;
    }
  }
  const auto accepted = client->Get("/v0.1/users/me", bearer("t1"));
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->status, 200);
}

TEST_F(ApiRoutesTest, SupportedVersionsAndFilesNeedNoToken) {
  service.setSupportedVersions("1.2.0", std::nullopt);
  const auto support = client->Get("/native-support/macos");
  ASSERT_TRUE(support);
  EXPECT_EQ(support->status, 200);
  EXPECT_EQ(body(support), nlohmann::json({{"version", {{"oldestSupported", "1.2.0"}}}}));

  service.setSupportedVersions("1.2.0", "1.4.1");
  EXPECT_EQ(body(client->Get("/native-support/macos"))["version"]["latestReleased"], "1.4.1");

  const auto asset = service.seedAsset({"u1", "", "", "a.txt", "hello"});
  EXPECT_EQ(download(asset), "hello");
}

TEST_F(ApiRoutesTest, UploadedScrapHasTheAnswersShape) {
  const auto result = upload("/v0.1/assets", "t1", "hello", "a.txt", "Drums/kick.wav");
  ASSERT_TRUE(result);
  ASSERT_EQ(result->status, 200);
  const auto asset = body(result);

  EXPECT_EQ(asset["filepath"], "Drums/kick.wav");
  EXPECT_EQ(asset["originalHash"], kHelloHash);
  EXPECT_EQ(asset["currentVersion"], 1);
  EXPECT_EQ(asset["tags"], nlohmann::json::array());
  EXPECT_TRUE(asset["assetId"].is_string());
  EXPECT_TRUE(std::regex_match(asset["uploadDate"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
      << asset["uploadDate"];
  ASSERT_EQ(asset["files"].size(), 1u);
  EXPECT_EQ(asset["files"][0]["type"], "original");
  EXPECT_TRUE(asset["files"][0]["url"].get<std::string>().starts_with(service.baseUrl() + "/"));
  EXPECT_EQ(download(asset), "hello");

  EXPECT_EQ(body(client->Get("/v0.1/assets", bearer("t1"))),
            nlohmann::json({{"assets", {asset}}}));
}

TEST_F(ApiRoutesTest, UploadWithoutAFilepathIsNamedAfterTheFile) {
  const auto asset = body(upload("/v0.1/assets", "t1", "hello", "a b.txt"));
  EXPECT_EQ(asset["filepath"], "a b.txt");
}

TEST_F(ApiRoutesTest, RenameNewVersionAndDeleteOfAScrap) {
  const auto created = body(upload("/v0.1/assets", "t1", "hello", "a.txt"));
  const std::string path = "/v0.1/assets/" + created["assetId"].get<std::string>();

  const auto renamed = body(client->Put(path.c_str(), bearer("t1"), R"({"filepath":"b.txt"})",
                                        "application/json"));
  EXPECT_EQ(renamed["filepath"], "b.txt");
  EXPECT_EQ(renamed["currentVersion"], 1);
  const auto unchanged = body(client->Put(path.c_str(), bearer("t1"), "{}", "application/json"));
  EXPECT_EQ(unchanged["filepath"], "b.txt");

  const auto second = body(upload(path + "/versions", "t1", "hello again", "ignored.txt"));
  EXPECT_EQ(second["assetId"], created["assetId"]);
  EXPECT_EQ(second["currentVersion"], 2);
  EXPECT_EQ(second["filepath"], "b.txt");
  EXPECT_NE(second["originalHash"], kHelloHash);
  EXPECT_EQ(download(second), "hello again");
  EXPECT_EQ(download(created), "<not served>") << "the replaced bytes are gone";
  EXPECT_EQ(body(upload(path + "/versions", "t1", "third", "c.txt"))["currentVersion"], 3);

  const auto deleted = client->Delete(path.c_str(), bearer("t1"));
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->status, 204);
  EXPECT_THAT(deleted->body, IsEmpty());
  EXPECT_EQ(body(client->Get("/v0.1/assets", bearer("t1")))["assets"], nlohmann::json::array());
  EXPECT_EQ(client->Delete(path.c_str(), bearer("t1"))->status, 404);
}

TEST_F(ApiRoutesTest, ProjectAssetsLiveUnderTheirProjectOnly) {
  service.seedProject({"u1", "p1", "Album"});
  service.seedProject({"u1", "p2", "Other"});
  const auto created = body(upload("/v0.1/projects/p1/assets", "t1", "hello", "kick.wav", "Drums/kick.wav"));
  const std::string id = created["assetId"];
  EXPECT_EQ(created["filepath"], "Drums/kick.wav");

  EXPECT_EQ(body(client->Get("/v0.1/projects/p1/assets", bearer("t1")))["assets"],
            nlohmann::json::array({created}));
  EXPECT_EQ(body(client->Get("/v0.1/projects/p2/assets", bearer("t1")))["assets"],
            nlohmann::json::array());
  EXPECT_EQ(body(client->Get("/v0.1/assets", bearer("t1")))["assets"], nlohmann::json::array())
      << "a project asset is no scrap";

  // The scrap routes and another project's routes do not reach it.
  for (const std::string& path : {"/v0.1/assets/" + id, "/v0.1/projects/p2/assets/" + id}) {
    EXPECT_EQ(client->Put(path.c_str(), bearer("t1"), "{}", "application/json")->status, 404) << path;
    EXPECT_EQ(client->Delete(path.c_str(), bearer("t1"))->status, 404) << path;
  }

  const std::string path = "/v0.1/projects/p1/assets/" + id;
  EXPECT_EQ(body(client->Put(path.c_str(), bearer("t1"), R"({"filepath":"k.wav"})",
                             "application/json"))["filepath"],
            "k.wav");
  EXPECT_EQ(body(upload(path + "/versions", "t1", "v2", "k.wav"))["currentVersion"], 2);
  EXPECT_EQ(client->Delete(path.c_str(), bearer("t1"))->status, 204);
  EXPECT_FALSE(service.findAsset(id));
}

TEST_F(ApiRoutesTest, UsersSeeOnlyTheirOwnData) {
  service.seedProject({"u2", "theirs", "Theirs"});
  service.seedAsset({"u2", "", "scrap2", "s.txt", "x"});
  service.seedAsset({"u2", "theirs", "pa2", "p.txt", "x"});

  EXPECT_EQ(body(client->Get("/v0.1/assets", bearer("t1")))["assets"], nlohmann::json::array());
  EXPECT_EQ(body(client->Get("/v0.1/projects", bearer("t1")))["projects"], nlohmann::json::array());

  const std::vector<std::pair<std::string, std::string>> foreign = {
      {"GET", "/v0.1/projects/theirs/assets"},
      {"POST", "/v0.1/projects/theirs/assets"},
      {"PUT", "/v0.1/projects/theirs"},
      {"DELETE", "/v0.1/projects/theirs"},
      {"PUT", "/v0.1/assets/scrap2"},
      {"DELETE", "/v0.1/assets/scrap2"},
      {"POST", "/v0.1/assets/scrap2/versions"},
      {"PUT", "/v0.1/projects/theirs/assets/pa2"},
      {"DELETE", "/v0.1/projects/theirs/assets/pa2"},
  };
  for (const auto& [method, path] : foreign) {
    httplib::Request request;
    request.method = method;
    request.path = path;
    request.headers = bearer("t1");
    if (method == "PUT") {
      request.body = R"({"name":"mine","filepath":"mine.txt"})";
    } else if (method == "POST") {
      request.body = "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f\"\r\n\r\nx\r\n--B--\r\n";
      request.set_header("Content-Type", "multipart/form-data; boundary=B");
    }
    const auto result = client->send(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404) << method << " " << path;
  }
  EXPECT_EQ(service.findProject("theirs").value()["name"], "Theirs");
  EXPECT_EQ(service.findAsset("scrap2").value()["filepath"], "s.txt");
  EXPECT_EQ(service.findAsset("pa2").value()["currentVersion"], 1);
}

TEST_F(ApiRoutesTest, ProjectsAreCreatedRenamedAndDeletedWithTheirAssets) {
  const auto created = body(client->Post("/v0.1/projects", bearer("t1"), R"({"name":"Album"})",
                                         "application/json"));
  const std::string id = created["projectId"];
  EXPECT_EQ(created["name"], "Album");
  EXPECT_EQ(created["isClosed"], false);
  EXPECT_EQ(created["tags"], nlohmann::json::array());
  EXPECT_EQ(created["genres"], nlohmann::json::array());
  EXPECT_FALSE(created.contains("userPermissions"));
  EXPECT_TRUE(created["lastUpdateDate"].is_string());

  const std::string path = "/v0.1/projects/" + id;
  EXPECT_EQ(body(client->Put(path.c_str(), bearer("t1"), R"({"name":"LP"})", "application/json"))["name"], "LP");
  EXPECT_EQ(body(client->Put(path.c_str(), bearer("t1"), "{}", "application/json"))["name"], "LP");
  EXPECT_EQ(body(client->Get("/v0.1/projects", bearer("t1"))),
            nlohmann::json({{"projects", {service.findProject(id).value()}}}));

  const auto asset = service.seedAsset({"u1", id, "", "a.txt", "hello"});
  EXPECT_EQ(client->Delete(path.c_str(), bearer("t1"))->status, 204);
  EXPECT_FALSE(service.findProject(id));
  EXPECT_FALSE(service.findAsset(asset["assetId"]));
  EXPECT_EQ(download(asset), "<not served>");
}

// Each list reads the assets of its owner and project only: they must stay right through every
// change that adds or removes an asset, and come out in the order of their ids.
TEST_F(ApiRoutesTest, ListsFollowEveryAssetChangeInTheirIdOrder) {
  const auto ids = [&](const std::string& path, const std::string& token) {
    std::vector<std::string> listed;
    const auto answer = body(client->Get(path.c_str(), bearer(token)));
    for (const auto& asset : answer["assets"]) {
      listed.push_back(asset["assetId"]);
    }
    return listed;
  };
  service.seedProject({"u1", "p1", "Album"});
  service.seedProject({"u1", "p2", "Other"});
  service.seedProject({"u2", "p3", "Theirs"});
  service.seedAsset({"u1", "p1", "b", "b.txt", "x"});
  service.seedAsset({"u1", "p1", "a", "a.txt", "x"});
  service.seedAsset({"u1", "p2", "c", "c.txt", "x"});
  service.seedAsset({"u1", "", "s1", "s1.txt", "x"});
  service.seedAsset({"u2", "", "s2", "s2.txt", "x"});
  service.seedAsset({"u2", "p3", "d", "d.txt", "x"});
  const std::string created = body(upload("/v0.1/projects/p1/assets", "t1", "hello", "e.txt"))["assetId"];

  // Ids sort as texts: "a" < "a1" < "b".
  ASSERT_EQ(created, "a1");
  EXPECT_THAT(ids("/v0.1/projects/p1/assets", "t1"), ElementsAre("a", created, "b"));
  EXPECT_THAT(ids("/v0.1/projects/p2/assets", "t1"), ElementsAre("c"));
  EXPECT_THAT(ids("/v0.1/assets", "t1"), ElementsAre("s1"));
  EXPECT_THAT(ids("/v0.1/assets", "t2"), ElementsAre("s2"));
  EXPECT_THAT(ids("/v0.1/projects/p3/assets", "t2"), ElementsAre("d"));

  // A rename and a new version keep an asset where it was listed.
  ASSERT_EQ(client->Put("/v0.1/projects/p1/assets/b", bearer("t1"), R"({"filepath":"z.txt"})", "application/json")
                ->status,
            200);
  ASSERT_EQ(upload("/v0.1/projects/p1/assets/b/versions", "t1", "v2", "z.txt")->status, 200);
  EXPECT_THAT(ids("/v0.1/projects/p1/assets", "t1"), ElementsAre("a", created, "b"));

  ASSERT_EQ(client->Delete("/v0.1/projects/p1/assets/a", bearer("t1"))->status, 204);
  EXPECT_THAT(ids("/v0.1/projects/p1/assets", "t1"), ElementsAre(created, "b"));

  // A deleted project's assets do not come back with a new project of the same id.
  ASSERT_EQ(client->Delete("/v0.1/projects/p1", bearer("t1"))->status, 204);
  service.seedProject({"u1", "p1", "Album again"});
  EXPECT_THAT(ids("/v0.1/projects/p1/assets", "t1"), IsEmpty());
  EXPECT_THAT(ids("/v0.1/projects/p2/assets", "t1"), ElementsAre("c"));
  EXPECT_THAT(ids("/v0.1/assets", "t1"), ElementsAre("s1"));
}

TEST_F(ApiRoutesTest, ProjectPermissionsAndClosedFlagShowAsSet) {
  service.seedProject({"u1", "p1", "Album"});
  const auto listed = [&] { return body(client->Get("/v0.1/projects", bearer("t1")))["projects"][0]; };

  EXPECT_FALSE(listed().contains("userPermissions"));
  service.setUserPermissions("p1", std::vector<std::optional<std::string>>{"assets.view", std::nullopt, "assets.edit"});
  EXPECT_EQ(listed()["userPermissions"], nlohmann::json({"assets.view", nullptr, "assets.edit"}));
  service.setUserPermissions("p1", std::vector<std::optional<std::string>>{});
  EXPECT_EQ(listed()["userPermissions"], nlohmann::json::array());
  service.setUserPermissions("p1", std::nullopt);
  EXPECT_FALSE(listed().contains("userPermissions"));

  service.setClosed("p1", true);
  EXPECT_EQ(listed()["isClosed"], true);
}

TEST_F(ApiRoutesTest, ProfileAndCounters) {
  EXPECT_EQ(body(client->Get("/v0.1/users/me", bearer("t1"))),
            nlohmann::json({{"userId", "u1"},
                            {"displayName", "User One"},
                            {"email", "one@example.com"},
                            {"enabledFeatures", {{{"name", "asset_storage"}, {"limit", 50}}}}}));
  EXPECT_EQ(body(client->Get("/v0.1/users/me", bearer("t2"))),
            nlohmann::json({{"userId", "u2"}, {"displayName", "User Two"}, {"enabledFeatures", nlohmann::json::array()}}));

  const auto counters = [&] {
    return body(client->Get("/v0.1/users/me:counters", bearer("t1")))["totalStorageInKb"];
  };
  EXPECT_EQ(counters(), 0);
  service.seedProject({"u1", "p1", "Album"});
  service.seedAsset({"u1", "", "", "a", std::string(1500, 'x')});
  service.seedAsset({"u1", "p1", "", "b", std::string(500, 'x')});
  service.seedAsset({"u2", "", "", "c", std::string(9000, 'x')});
  EXPECT_EQ(counters(), 2);
  service.seedAsset({"u1", "", "", "d", "x"});
  EXPECT_EQ(counters(), 3) << "a started kilobyte counts";
}

TEST_F(ApiRoutesTest, UploadsBeyondTheStorageLimitAnswer413) {
  service.seedProject({"u1", "p1", "Album"});
  const auto existing = service.seedAsset({"u1", "", "", "a", std::string(6, 'x')});
  service.setStorageLimit("u1", 10);

  EXPECT_EQ(upload("/v0.1/assets", "t1", std::string(5, 'y'), "b")->status, 413);
  EXPECT_EQ(upload("/v0.1/projects/p1/assets", "t1", std::string(5, 'y'), "b")->status, 413);
  EXPECT_EQ(upload("/v0.1/assets", "t2", std::string(50, 'y'), "b")->status, 200)
      << "another user's limit";
  const std::string versions = "/v0.1/assets/" + existing["assetId"].get<std::string>() + "/versions";
  EXPECT_EQ(upload(versions, "t1", std::string(11, 'y'), "a")->status, 413);
  EXPECT_EQ(service.assetContent(existing["assetId"]), std::string(6, 'x'));
  // A new version replaces the old bytes, so they do not count against it.
  EXPECT_EQ(upload(versions, "t1", std::string(10, 'y'), "a")->status, 200);

  service.setStorageLimit("u1", 14);
  EXPECT_EQ(upload("/v0.1/assets", "t1", std::string(4, 'z'), "c")->status, 200) << "up to the limit";
  service.setStorageLimit("u1", std::nullopt);
  EXPECT_EQ(upload("/v0.1/assets", "t1", std::string(100, 'z'), "d")->status, 200);
}

TEST_F(ApiRoutesTest, MalformedRequestsAnswer400) {
  service.seedAsset({"u1", "", "a1", "a.txt", "x"});
  struct Case {
    std::string method, path, contentType, body;
  };
  const std::vector<Case> cases = {
      {"POST", "/v0.1/assets", "application/json", R"({"filepath":"a"})"},
      {"POST", "/v0.1/assets", "multipart/form-data; boundary=B",
       "--B\r\nContent-Disposition: form-data; name=\"filepath\"\r\n\r\na\r\n--B--\r\n"},
      {"POST", "/v0.1/assets/a1/versions", "application/json", "{}"},
      {"PUT", "/v0.1/assets/a1", "application/json", "not json"},
      {"PUT", "/v0.1/assets/a1", "application/json", R"(["filepath"])"},
      {"PUT", "/v0.1/assets/a1", "application/json", R"({"filepath":7})"},
      {"PUT", "/v0.1/assets/a1", "application/json", R"({"filepath":""})"},
      {"POST", "/v0.1/projects", "application/json", "{}"},
      {"POST", "/v0.1/projects", "application/json", R"({"name":["x"]})"},
  };
  for (const auto& c : cases) {
    httplib::Request request;
    request.method = c.method;
    request.path = c.path;
    request.headers = bearer("t1");
    request.set_header("Content-Type", c.contentType);
    request.body = c.body;
    const auto result = client->send(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 400) << c.method << " " << c.path << " " << c.body;
  }
  EXPECT_EQ(service.findAsset("a1").value()["filepath"], "a.txt");
}

// A name that is not valid UTF-8 could never be listed again (JSON carries only UTF-8), so every
// route that takes a name refuses it before it stores anything, and the lists answer as before.
TEST_F(ApiRoutesTest, NamesThatAreNotUtf8Answer400AndChangeNothing) {
  service.seedProject({"u1", "p1", "Album"});
  service.seedAsset({"u1", "", "a1", "a.txt", "x"});
  service.seedAsset({"u1", "p1", "a2", "b.txt", "y"});
  const std::string bad = "bad\xFFname.txt";
  const auto withName = [](const char* key, const std::string& name) {
    return "{\"" + std::string(key) + "\":\"" + name + "\"}";
  };
  struct Case {
    std::string what;
    std::function<httplib::Result()> send;
  };
  const std::vector<Case> cases = {
      {"scrap upload, filepath", [&] { return upload("/v0.1/assets", "t1", "z", "ok.txt", bad); }},
      {"scrap upload, file name", [&] { return upload("/v0.1/assets", "t1", "z", bad); }},
      {"project asset upload, filepath",
       [&] { return upload("/v0.1/projects/p1/assets", "t1", "z", "ok.txt", "mix/" + bad); }},
      {"project asset upload, file name", [&] { return upload("/v0.1/projects/p1/assets", "t1", "z", bad); }},
      {"scrap rename",
       [&] { return client->Put("/v0.1/assets/a1", bearer("t1"), withName("filepath", bad), "application/json"); }},
      {"project asset rename",
       [&] {
         return client->Put("/v0.1/projects/p1/assets/a2", bearer("t1"), withName("filepath", bad),
                            "application/json");
       }},
      {"project creation",
       [&] { return client->Post("/v0.1/projects", bearer("t1"), withName("name", "Bad\xFF"), "application/json"); }},
      {"project rename",
       [&] { return client->Put("/v0.1/projects/p1", bearer("t1"), withName("name", "Bad\xFF"), "application/json"); }},
  };
  const auto lists = [&] {
    std::vector<std::string> bodies;
    for (const char* path : {"/v0.1/assets", "/v0.1/projects", "/v0.1/projects/p1/assets", "/v0.1/users/me:counters"}) {
      const auto answer = client->Get(path, bearer("t1"));
      if (!answer) {
        ADD_FAILURE() << path << ": " << httplib::to_string(answer.error());
        return bodies;
      }
      bodies.push_back(std::to_string(answer->status) + " " + answer->body);
    }
    return bodies;
  };
  const auto before = lists();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = c.send();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 400);
    EXPECT_EQ(lists(), before);
  }
}

// Seeds and the control-side changes reach the same state as the routes: it holds no such name
// whichever way it comes.
TEST_F(ApiRoutesTest, TheStateTakesNoNameThatIsNotUtf8FromSeedsOrControlChanges) {
  service.seedProject({"u1", "p1", "Album"});
  service.seedAsset({"u1", "p1", "a1", "a.txt", "x"});
  const std::string bad = "bad\xFF";
  EXPECT_THROW(service.seedProject({"u1", "p2", bad}), std::invalid_argument);
  EXPECT_THROW(service.seedAsset({"u1", "", "a2", bad, "x"}), std::invalid_argument);
  EXPECT_THROW(service.renameProject("p1", bad), ServiceError);
  EXPECT_THROW(service.changeAsset("a1", bad, std::string("new")), ServiceError);

  EXPECT_FALSE(service.findProject("p2"));
  EXPECT_FALSE(service.findAsset("a2"));
  EXPECT_EQ(service.findProject("p1").value()["name"], "Album");
  const auto asset = service.findAsset("a1").value();
  EXPECT_EQ(asset["filepath"], "a.txt");
  EXPECT_EQ(asset["currentVersion"], 1) << "no new version either";
  EXPECT_EQ(client->Get("/v0.1/assets", bearer("t1"))->status, 200);
  EXPECT_EQ(client->Get("/v0.1/projects/p1/assets", bearer("t1"))->status, 200);
  EXPECT_EQ(client->Get("/v0.1/projects", bearer("t1"))->status, 200);
}

TEST_F(ApiRoutesTest, UnknownRoutesAndMethods) {
  EXPECT_EQ(client->Get("/v0.1/nothing", bearer("t1"))->status, 404);
  EXPECT_EQ(client->Put("/v0.1/assets/", bearer("t1"), "{}", "application/json")->status, 404)
      << "an empty id";
  EXPECT_EQ(client->Get("/v0.1/projects//assets", bearer("t1"))->status, 404);
  EXPECT_EQ(client->Get("/v0.2/assets", bearer("t1"))->status, 404);
  EXPECT_EQ(client->Get("/assets", bearer("t1"))->status, 404) << "the API is versioned";
  EXPECT_EQ(client->Get("/files/unknown")->status, 404);
  EXPECT_EQ(client->Delete("/v0.1/users/me", bearer("t1"))->status, 405);
}

// Ids travel as one escaped path segment each; the service decodes each segment on its own.
TEST_F(ApiRoutesTest, IdsWithEscapedCharactersStayOneSegment) {
  const std::vector<std::pair<std::string, std::string>> ids = {
      {"a/b", "a%2Fb"}, {"..", "%2E%2E"}, {"x y", "x%20y"}, {"100%", "100%25"}, {"q?", "q%3F"},
  };
  service.seedProject({"u1", "p/1", "Album"});
  for (const auto& [id, escaped] : ids) {
    service.seedAsset({"u1", "", id, "scrap.txt", "x"});
    service.seedAsset({"u1", "p/1", "in-" + id, "asset.txt", "x"});

    const std::string scrapPath = "/v0.1/assets/" + escaped;
    EXPECT_EQ(body(client->Put(scrapPath.c_str(), bearer("t1"), R"({"filepath":"renamed"})",
                               "application/json"))["assetId"],
              id);
    EXPECT_EQ(service.findAsset(id).value()["filepath"], "renamed");

    const std::string assetPath = "/v0.1/projects/p%2F1/assets/in-" + escaped;
    EXPECT_EQ(body(upload(assetPath + "/versions", "t1", "y", "y"))["currentVersion"], 2) << id;
    EXPECT_EQ(client->Delete(assetPath.c_str(), bearer("t1"))->status, 204) << id;
    EXPECT_FALSE(service.findAsset("in-" + id));
  }
  // Unescaped, "a/b" is two segments and names no route.
  EXPECT_EQ(client->Put("/v0.1/assets/a/b", bearer("t1"), "{}", "application/json")->status, 404);
  EXPECT_EQ(client->Get("/v0.1/projects/p/1/assets", bearer("t1"))->status, 404);
}

TEST_F(ApiRoutesTest, MalformedEscapesAnswer400) {
  for (const std::string target : {"/v0.1/assets/%2", "/v0.1/assets/%zz", "/v0.1/assets/a%"}) {
    EXPECT_EQ(rawGet(service.port(), target).status, 400) << target;
  }
}

TEST(DevServiceLifecycleTest, ListensOnLoopbackOnceAndStopsTwice) {
  DevService service;
  service.start();
  EXPECT_GT(service.port(), 0);
  EXPECT_EQ(service.baseUrl(), "http://127.0.0.1:" + std::to_string(service.port()));
  EXPECT_EQ(service.versionedBaseUrl(), service.baseUrl() + "/v0.1");
  EXPECT_THROW(service.start(), std::runtime_error);

  DevService rival;
  EXPECT_THROW(rival.start("127.0.0.1", service.port()), std::runtime_error)
      << "a taken port is never shared";

  service.stop();
  service.stop();
}

}  // namespace
}  // namespace tessary::devservice::test
