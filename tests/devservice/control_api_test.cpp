// The control API over HTTP below /_control: the same seeding, settings, faults and log as in
// process, for a devservice that runs as its own program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "tests/devservice/dev_service_fixture.h"
#include "tests/support/wait_for.h"

namespace tessary::devservice::test {
namespace {

using tessary::test::kGenerousTimeout;

class ControlApiTest : public DevServiceTest {
 protected:
  httplib::Result control(const std::string& method, const std::string& path,
                          const nlohmann::json& json = nullptr) {
    httplib::Request request;
    request.method = method;
    request.path = "/_control" + path;
    if (!json.is_null()) {
      request.body = json.dump();
      request.set_header("Content-Type", "application/json");
    }
    return client->send(request);
  }

  int controlStatus(const std::string& method, const std::string& path,
                    const nlohmann::json& json = nullptr) {
    const auto result = control(method, path, json);
    return result ? result->status : -1;
  }
};

TEST_F(ControlApiTest, SeedsShowInTheApi) {
  EXPECT_EQ(controlStatus("POST", "/users",
                          {{"userId", "u3"},
                           {"displayName", "Three"},
                           {"email", "three@example.com"},
                           {"enabledFeatures", {{{"name", "asset_storage"}, {"limit", 5}}, {{"name", "x"}}}},
                           {"tokens", {"t3"}}}),
            204);
  EXPECT_EQ(controlStatus("POST", "/tokens", {{"token", "t3b"}, {"userId", "u3"}}), 204);
  const nlohmann::json me = {{"userId", "u3"},
                             {"displayName", "Three"},
                             {"email", "three@example.com"},
                             {"enabledFeatures", {{{"name", "asset_storage"}, {"limit", 5}}, {{"name", "x"}}}}};
  EXPECT_EQ(body(client->Get("/v0.1/users/me", bearer("t3"))), me);
  EXPECT_EQ(body(client->Get("/v0.1/users/me", bearer("t3b"))), me);

  const auto project = control("POST", "/projects",
                               {{"ownerId", "u3"},
                                {"projectId", "p/1"},
                                {"name", "Album"},
                                {"userPermissions", {"assets.view", nullptr}},
                                {"isClosed", true},
                                {"tags", {"t"}},
                                {"genres", {"g"}}});
  ASSERT_TRUE(project);
  EXPECT_EQ(project->status, 201);
  EXPECT_EQ(body(project)["userPermissions"], nlohmann::json({"assets.view", nullptr}));
  EXPECT_EQ(body(client->Get("/v0.1/projects", bearer("t3")))["projects"],
            nlohmann::json::array({body(project)}));

  const auto asset = control("POST", "/assets",
                             {{"ownerId", "u3"},
                              {"projectId", "p/1"},
                              {"assetId", "a 1"},
                              {"filepath", "Drums/kick.wav"},
                              {"content", "hello"},
                              {"currentVersion", 4},
                              {"tags", {"drums"}}});
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->status, 201);
  EXPECT_EQ(body(asset)["currentVersion"], 4);
  EXPECT_EQ(body(asset)["originalHash"],
            "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824");
  EXPECT_EQ(body(client->Get("/v0.1/projects/p%2F1/assets", bearer("t3")))["assets"],
            nlohmann::json::array({body(asset)}));
  EXPECT_EQ(service.assetContent("a 1"), "hello");

  EXPECT_EQ(body(control("GET", "/assets/a%201")), body(asset));
  EXPECT_EQ(body(control("GET", "/projects/p%2F1")), body(project));
  EXPECT_EQ(controlStatus("GET", "/assets/none"), 404);
  EXPECT_EQ(controlStatus("GET", "/projects/none"), 404);
}

TEST_F(ControlApiTest, ARevokedTokenIsRefusedAndTheUsersOtherTokensStillWork) {
  ASSERT_EQ(controlStatus("POST", "/users", {{"userId", "u3"}, {"displayName", "Three"}, {"tokens", {"t3", "t3b"}}}),
            204);
  EXPECT_EQ(controlStatus("POST", "/tokens/revoke", {{"token", "t3"}}), 204);
  const auto refused = client->Get("/v0.1/users/me", bearer("t3"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(body(client->Get("/v0.1/users/me", bearer("t3b")))["userId"], "u3");
  EXPECT_EQ(controlStatus("POST", "/tokens/revoke", {{"token", "t3"}}), 404);
}

TEST_F(ControlApiTest, SettingsChangeWhatTheApiAnswers) {
  service.seedProject({"u1", "p1", "Album"});
  const auto listed = [&] { return body(client->Get("/v0.1/projects", bearer("t1")))["projects"][0]; };

  EXPECT_EQ(controlStatus("PUT", "/projects/p1/user-permissions", {{"userPermissions", {"a", nullptr}}}), 204);
  EXPECT_EQ(listed()["userPermissions"], nlohmann::json({"a", nullptr}));
  EXPECT_EQ(controlStatus("PUT", "/projects/p1/user-permissions", {{"userPermissions", nullptr}}), 204);
  EXPECT_FALSE(listed().contains("userPermissions"));

  EXPECT_EQ(controlStatus("PUT", "/projects/p1/closed", {{"isClosed", true}}), 204);
  EXPECT_EQ(listed()["isClosed"], true);

  EXPECT_EQ(controlStatus("PUT", "/users/u1/storage-limit", {{"bytes", 3}}), 204);
  EXPECT_EQ(upload("/v0.1/assets", "t1", "four", "f")->status, 413);
  EXPECT_EQ(controlStatus("PUT", "/users/u1/storage-limit", {{"bytes", nullptr}}), 204);
  EXPECT_EQ(upload("/v0.1/assets", "t1", "four", "f")->status, 200);

  EXPECT_EQ(controlStatus("PUT", "/supported-versions", {{"oldestSupported", "2.0"}, {"latestReleased", "2.1"}}), 204);
  EXPECT_EQ(body(client->Get("/native-support/macos")),
            nlohmann::json({{"version", {{"oldestSupported", "2.0"}, {"latestReleased", "2.1"}}}}));
}

// Changes made on the service by someone else: the owner's API shows them, nothing is logged.
TEST_F(ControlApiTest, ChangesShowInTheOwnersApi) {
  service.seedProject({"u1", "p1", "Album"});
  service.seedAsset({"u1", "p1", "a1", "kick.wav", "one"});
  service.seedAsset({"u1", "", "s1", "scrap.txt", "scrap"});
  const auto assets = [&] { return body(client->Get("/v0.1/projects/p1/assets", bearer("t1")))["assets"]; };

  const auto renamed = control("PUT", "/assets/a1", {{"filepath", "Drums/kick.wav"}});
  EXPECT_EQ(body(renamed)["filepath"], "Drums/kick.wav");
  EXPECT_EQ(body(renamed)["currentVersion"], 1);
  EXPECT_EQ(assets()[0]["filepath"], "Drums/kick.wav");

  const auto edited = control("PUT", "/assets/a1", {{"content", "two"}});
  EXPECT_EQ(body(edited)["filepath"], "Drums/kick.wav");
  EXPECT_EQ(body(edited)["currentVersion"], 2);
  EXPECT_EQ(service.assetContent("a1"), "two");
  EXPECT_EQ(assets()[0]["originalHash"], body(edited)["originalHash"]);

  const auto both = control("PUT", "/assets/s1", {{"filepath", "notes.txt"}, {"content", "notes"}});
  EXPECT_EQ(body(both)["filepath"], "notes.txt");
  EXPECT_EQ(service.assetContent("s1"), "notes");

  EXPECT_EQ(body(control("PUT", "/projects/p1", {{"name", "Second Album"}}))["name"], "Second Album");
  EXPECT_EQ(body(client->Get("/v0.1/projects", bearer("t1")))["projects"][0]["name"], "Second Album");

  EXPECT_EQ(controlStatus("DELETE", "/assets/s1"), 204);
  EXPECT_EQ(body(client->Get("/v0.1/assets", bearer("t1")))["assets"], nlohmann::json::array());
  EXPECT_EQ(controlStatus("DELETE", "/projects/p1"), 204);
  EXPECT_EQ(body(client->Get("/v0.1/projects", bearer("t1")))["projects"], nlohmann::json::array());
  EXPECT_FALSE(service.assetContent("a1")) << "a project's assets go with it";
  EXPECT_EQ(service.requests().size(), 5u) << "only the API reads above are logged";

  service.seedAsset({"u1", "", "s2", "big.txt", "x"});
  service.setStorageLimit("u1", 3);
  EXPECT_EQ(controlStatus("PUT", "/assets/s2", {{"content", "too long"}}), 413);
}

TEST_F(ControlApiTest, FaultsAndLog) {
  EXPECT_EQ(controlStatus("POST", "/faults/answer",
                          {{"method", "GET"}, {"path", "/v0.1/assets"}, {"status", 503}, {"body", "busy"}}),
            204);
  const auto canned = client->Get("/v0.1/assets", bearer("t1"));
  EXPECT_EQ(canned->status, 503);
  EXPECT_EQ(canned->body, "busy");

  const auto asset = service.seedAsset({"u1", "", "", "a", "0123456789"});
  const std::string url = asset["files"][0]["url"];
  const std::string filePath = url.substr(service.baseUrl().size());
  EXPECT_EQ(controlStatus("POST", "/faults/cut", {{"path", "/files/*"}, {"afterBytes", 4}}), 204);
  const auto cut = client->Get(filePath.c_str());
  EXPECT_FALSE(cut && cut->body == "0123456789");

  EXPECT_EQ(controlStatus("POST", "/faults/shorten", {{"method", "GET"}, {"path", "/files/*"}, {"toBytes", 4}}), 204);
  const auto shortened = client->Get(filePath.c_str());
  ASSERT_TRUE(shortened);
  EXPECT_EQ(shortened->body, "0123");
  EXPECT_EQ(controlStatus("DELETE", "/faults"), 204);
  EXPECT_EQ(controlStatus("POST", "/faults/garble", {{"path", "/files/*"}}), 204);
  const auto garbled = client->Get(filePath.c_str());
  ASSERT_TRUE(garbled);
  EXPECT_EQ(garbled->body, "0123456788");

  EXPECT_EQ(controlStatus("POST", "/faults/trickle", {{"path", "/v0.1/projects"}, {"chunkBytes", 2}, {"pauseMs", 0}}), 204);
  EXPECT_EQ(body(client->Get("/v0.1/projects", bearer("t1"))), nlohmann::json({{"projects", nlohmann::json::array()}}));

  EXPECT_EQ(controlStatus("POST", "/faults/drop-answer", {{"method", "POST"}, {"path", "/v0.1/projects"}}), 204);
  EXPECT_FALSE(client->Post("/v0.1/projects", bearer("t1"), R"({"name":"P"})", "application/json"))
      << "no answer comes";
  EXPECT_EQ(body(client->Get("/v0.1/projects", bearer("t1")))["projects"].size(), 1u) << "the project was made";

  EXPECT_EQ(controlStatus("POST", "/faults/hold", {{"method", "GET"}, {"path", "/v0.1/users/me"}}), 204);
  auto held = std::async(std::launch::async, [this] {
    httplib::Client other("127.0.0.1", service.port());
    return other.Get("/v0.1/users/me", bearer("t1"));
  });
  ASSERT_TRUE(tessary::test::waitFor([&] {
    const auto log = service.requests();
    return !log.empty() && log.back().target == "/v0.1/users/me";
  }));
  EXPECT_EQ(controlStatus("DELETE", "/faults"), 204);
  ASSERT_EQ(held.wait_for(kGenerousTimeout), std::future_status::ready);
  EXPECT_EQ(held.get()->status, 200);
  EXPECT_EQ(client->Get("/v0.1/assets", bearer("t1"))->status, 200) << "every fault is gone";

  const auto log = body(control("GET", "/requests"));
  ASSERT_TRUE(log.is_array());
  const auto& first = log[0];
  EXPECT_EQ(first["method"], "GET");
  EXPECT_EQ(first["target"], "/v0.1/assets");
  EXPECT_EQ(first["bodySize"], 0);
  EXPECT_TRUE(first["headers"].is_array());
  EXPECT_NE(std::find(first["headers"].begin(), first["headers"].end(),
                      nlohmann::json({"Authorization", "Bearer t1"})),
            first["headers"].end());
  EXPECT_EQ(controlStatus("DELETE", "/requests"), 204);
  EXPECT_EQ(body(control("GET", "/requests")), nlohmann::json::array());
}

TEST_F(ControlApiTest, BadInputAnswers400) {
  service.seedProject({"u2", "theirs", "Theirs"});
  service.seedAsset({"u2", "theirs", "a0", "kept.txt", "kept"});
  struct Case {
    std::string method, path;
    nlohmann::json body;
  };
  const std::vector<Case> cases = {
      {"POST", "/users", {{"displayName", "no id"}}},
      {"POST", "/users", {{"userId", "u1"}}},  // taken
      {"POST", "/users", {{"userId", 7}}},
      {"POST", "/tokens", {{"token", "t9"}, {"userId", "nobody"}}},
      {"POST", "/projects", {{"ownerId", "nobody"}, {"name", "x"}}},
      {"POST", "/projects", {{"ownerId", "u2"}, {"projectId", "theirs"}, {"name", "x"}}},  // taken
      {"POST", "/assets", {{"ownerId", "u1"}, {"projectId", "theirs"}, {"filepath", "a"}}},
      {"POST", "/assets", {{"ownerId", "u1"}}},
      {"PUT", "/projects/none/closed", {{"isClosed", true}}},
      {"PUT", "/projects/theirs/closed", nlohmann::json::object()},
      {"PUT", "/users/nobody/storage-limit", {{"bytes", 1}}},
      {"PUT", "/assets/none", {{"filepath", "a"}}},
      {"PUT", "/assets/a0", {{"filepath", ""}}},
      {"PUT", "/assets/a0", {{"content", 3}}},
      {"DELETE", "/assets/none", nullptr},
      {"PUT", "/projects/none", {{"name", "x"}}},
      {"PUT", "/projects/theirs", nlohmann::json::object()},
      {"DELETE", "/projects/none", nullptr},
      {"POST", "/faults/answer", {{"path", "/x"}}},
      {"POST", "/faults/trickle", {{"path", "/x"}, {"chunkBytes", 0}, {"pauseMs", 1}}},
      {"POST", "/faults/cut", {{"method", "GET"}}},
      {"POST", "/faults/shorten", {{"path", "/files/*"}}},
      {"POST", "/faults/garble", {{"method", "GET"}}},
      {"POST", "/faults/drop-answer", {{"path", "/x"}, {"method", 3}}},
      {"POST", "/users", nlohmann::json::array()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(controlStatus(c.method, c.path, c.body), 400) << c.method << " " << c.path << " " << c.body;
  }

  httplib::Request notJson;
  notJson.method = "POST";
  notJson.path = "/_control/users";
  notJson.body = "{";
  EXPECT_EQ(client->send(notJson)->status, 400);
  EXPECT_EQ(controlStatus("GET", "/nothing"), 404);
}

}  // namespace
}  // namespace tessary::devservice::test
