// The faults tests set on the devservice (canned answers, held, trickled and cut answers, dropped
// requests, answers dropped after the request was carried out) and its log of what crossed the
// wire.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "tests/devservice/dev_service_fixture.h"
#include "tests/devservice/raw_http.h"
#include "tests/support/wait_for.h"

namespace tessary::devservice::test {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;
using ::testing::Optional;

using tessary::test::kGenerousTimeout;

std::string pathOf(const std::string& url) {
  return url.substr(url.find('/', url.find("://") + 3));
}

class FaultsTest : public DevServiceTest {
 protected:
  int status(const std::string& method, const std::string& path, const std::string& token = "t1") {
    httplib::Request request;
    request.method = method;
    request.path = path;
    request.headers = bearer(token);
    if (method == "PUT") request.body = "{}";
    const auto result = client->send(request);
    return result ? result->status : -1;
  }

  // A GET on a client of its own, so that it may wait while the test goes on.
  std::future<httplib::Result> getInBackground(const std::string& path) {
    return std::async(std::launch::async, [port = service.port(), path, this] {
      httplib::Client other("127.0.0.1", port);
      return other.Get(path.c_str(), bearer("t1"));
    });
  }
};

TEST_F(FaultsTest, CannedAnswersReplaceTheMatchingRoutesOwn) {
  service.seedAsset({"u1", "", "a/b", "x", "x"});
  service.answerWith({"GET", "/v0.1/assets"}, {503, "busy", "text/plain"});
  service.answerWith({"", "/v0.1/projects*"}, {500, ""});
  service.answerWith({"PUT", "/v0.1/assets/a%2Fb"}, {409, ""});

  struct Case {
    std::string method, path;
    int expected;
  };
  const std::vector<Case> cases = {
      {"GET", "/v0.1/assets", 503},
      {"POST", "/v0.1/assets", 400},  // another method: the route's own answer
      {"GET", "/v0.1/assets?x=1", 503},  // the query is no part of the path
      {"GET", "/v0.1/projects", 500},
      {"DELETE", "/v0.1/projects/p/assets/a", 500},
      {"GET", "/v0.1/users/me", 200},
      {"PUT", "/v0.1/assets/a%2Fb", 409},  // matched as it crossed the wire
      {"PUT", "/v0.1/assets/a/b", 404},
  };
  for (const auto& c : cases) EXPECT_EQ(status(c.method, c.path), c.expected) << c.method << " " << c.path;

  const auto canned = client->Get("/v0.1/assets");
  EXPECT_EQ(canned->status, 503) << "whoever asks, with or without a token";
  EXPECT_EQ(canned->body, "busy");
  EXPECT_EQ(canned->get_header_value("Content-Type"), "text/plain");

  service.answerWith({"GET", "/v0.1/assets"}, {200, R"({"assets":[{"assetId":1}]})"});
  EXPECT_EQ(client->Get("/v0.1/assets")->body, R"({"assets":[{"assetId":1}]})") << "the latest wins";

  service.clearFaults();
  EXPECT_EQ(status("GET", "/v0.1/assets"), 200);
  EXPECT_EQ(status("GET", "/v0.1/projects"), 200);
}

TEST_F(FaultsTest, HeldAnswerWaitsForItsGate) {
  const auto gate = service.holdAnswers({"GET", "/v0.1/users/me"});
  auto held = getInBackground("/v0.1/users/me");
  ASSERT_TRUE(gate->awaitWaiting(1, kGenerousTimeout));
  EXPECT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(service.requests().back().target, "/v0.1/users/me") << "logged on arrival";
  EXPECT_EQ(status("GET", "/v0.1/projects"), 200) << "other routes go on";

  gate->release();
  ASSERT_EQ(held.wait_for(kGenerousTimeout), std::future_status::ready);
  const auto answer = held.get();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(gate->waiting(), 0u);
  EXPECT_EQ(status("GET", "/v0.1/users/me"), 200) << "a released gate holds nothing back";
}

TEST_F(FaultsTest, ClearingFaultsOrStoppingReleasesHeldAnswers) {
  const auto first = service.holdAnswers({"GET", "/v0.1/assets"});
  auto cleared = getInBackground("/v0.1/assets");
  ASSERT_TRUE(first->awaitWaiting(1, kGenerousTimeout));
  service.clearFaults();
  ASSERT_EQ(cleared.wait_for(kGenerousTimeout), std::future_status::ready);
  EXPECT_EQ(cleared.get()->status, 200);

  const auto second = service.holdAnswers({"GET", "/v0.1/assets"});
  auto stopped = getInBackground("/v0.1/assets");
  ASSERT_TRUE(second->awaitWaiting(1, kGenerousTimeout));
  service.stop();
  EXPECT_EQ(stopped.wait_for(kGenerousTimeout), std::future_status::ready);
}

TEST_F(FaultsTest, TrickledAnswerArrivesWhole) {
  const auto asset = service.seedAsset({"u1", "", "", "a", "0123456789"});
  service.trickleAnswers({"GET", "/files/*"}, 3, std::chrono::milliseconds(1));
  service.trickleAnswers({"GET", "/v0.1/assets"}, 7, std::chrono::milliseconds(0));

  const auto file = rawGet(service.port(), pathOf(asset["files"][0]["url"]));
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.headers.at("content-length"), "10");
  EXPECT_EQ(file.body, "0123456789");

  const auto list = client->Get("/v0.1/assets", bearer("t1"));
  ASSERT_TRUE(list);
  EXPECT_EQ(nlohmann::json::parse(list->body)["assets"][0], asset);
}

TEST_F(FaultsTest, CutAnswerAnnouncesItsLengthAndStopsShort) {
  const auto asset = service.seedAsset({"u1", "", "", "a", "0123456789"});
  const std::string path = pathOf(asset["files"][0]["url"]);
  struct Case {
    std::size_t afterBytes;
    std::string received;
  };
  const std::vector<Case> cases = {{0, ""}, {4, "0123"}, {9, "012345678"}, {10, "0123456789"},
                                   {20, "0123456789"}};
  for (const auto& c : cases) {
    service.cutAnswers({"GET", "/files/*"}, c.afterBytes);
    const auto answer = rawGet(service.port(), path);
    EXPECT_EQ(answer.status, 200) << c.afterBytes;
    EXPECT_EQ(answer.headers.at("content-length"), "10") << c.afterBytes;
    EXPECT_EQ(answer.body, c.received) << c.afterBytes;
  }

  service.cutAnswers({"GET", "/files/*"}, 4);
  const auto result = client->Get(path.c_str());
  EXPECT_FALSE(result && result->body == "0123456789") << "a client sees a failed download";
  EXPECT_EQ(status("GET", "/v0.1/assets"), 200) << "other routes are whole";
}

// Both answers end as complete ones, their length announced and met, yet their bytes are not the
// stored file's: a shortened answer lacks the body's end, a garbled one has its last byte changed.
// The file spans several of the pieces the service streams it in.
TEST_F(FaultsTest, ShortenedAndGarbledAnswersLookCompleteButAreNotTheStoredBytes) {
  std::string content(150000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  const auto asset = service.seedAsset({"u1", "", "", "a", content});
  const std::string path = pathOf(asset["files"][0]["url"]);
  std::string garbled = content;
  garbled.back() = static_cast<char>(garbled.back() ^ 0x01);

  struct Case {
    const char* name;
    std::function<void()> set;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"shortened", [&] { service.shortenAnswers({"GET", "/files/*"}, 4); }, content.substr(0, 4)},
      {"shortened past its end", [&] { service.shortenAnswers({"GET", "/files/*"}, 200000); }, content},
      {"garbled", [&] { service.garbleAnswers({"GET", "/files/*"}); }, garbled},
      {"garbled and trickled",
       [&] {
         service.garbleAnswers({"GET", "/files/*"});
         service.trickleAnswers({"GET", "/files/*"}, 7000, std::chrono::milliseconds(0));
       },
       garbled},
      {"garbled, another route", [&] { service.garbleAnswers({"GET", "/v0.1/assets"}); }, content},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.clearFaults();
    c.set();
    const auto answer = rawGet(service.port(), path);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.headers.at("content-length"), std::to_string(c.expected.size()));
    EXPECT_TRUE(answer.body == c.expected) << answer.body.size() << " bytes";
    const auto result = client->Get(path.c_str());
    ASSERT_TRUE(result) << "a client sees a complete answer";
    EXPECT_TRUE(result->body == c.expected);
  }

  service.clearFaults();
  EXPECT_TRUE(client->Get(path.c_str())->body == content) << "the stored bytes are as they were";
}

TEST_F(FaultsTest, DroppedRequestIsReadPartlyAndNeverTaken) {
  // Larger than the socket buffers, so the client is still sending when the service stops reading.
  const std::string content(8 * 1024 * 1024, 'x');
  service.dropRequests({"POST", "/v0.1/assets"}, 1000);

  const auto dropped = upload("/v0.1/assets", "t1", content, "big.bin", "big.bin");
  EXPECT_FALSE(dropped) << "the client sees no complete answer: " << dropped->status;
  EXPECT_THAT(body(client->Get("/v0.1/assets", bearer("t1")))["assets"], IsEmpty()) << "the upload was not taken";
  ASSERT_EQ(service.requests().size(), 2u) << "logged on arrival";
  EXPECT_EQ(service.requests()[0].method, "POST");

  const auto json = client->Post("/v0.1/projects", bearer("t1"), R"({"name":"P"})", "application/json");
  ASSERT_TRUE(json);
  EXPECT_EQ(json->status, 200) << "another route is whole";

  const auto small = upload("/v0.1/assets", "t1", "tiny", "tiny.txt", "tiny.txt");
  EXPECT_FALSE(small) << "a body shorter than the limit is dropped once read";

  service.clearFaults();
  const auto taken = upload("/v0.1/assets", "t1", content, "big.bin", "big.bin");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->status, 200);
  const auto assets = body(client->Get("/v0.1/assets", bearer("t1")))["assets"];
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_EQ(service.assetContent(assets[0]["assetId"].get<std::string>()), content);
}

// A request with every header line it needs, "Host" and the bearer token of "u1" included.
std::string rawRequest(const std::string& method, const std::string& target, const std::string& contentType,
                       const std::string& body, const std::string& connection) {
  return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer t1\r\nConnection: " +
         connection + "\r\n" +
         (body.empty() ? "" : "Content-Type: " + contentType + "\r\nContent-Length: " + std::to_string(body.size()) +
                                  "\r\n") +
         "\r\n" + body;
}

TEST_F(FaultsTest, DroppedAnswerComesAfterTheRequestWasCarriedOutAndNotAByteOfIt) {
  service.seedAsset({"u1", "", "a1", "a.txt", "x"});
  const std::string multipart =
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"k.bin\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\nkept once\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"filepath\"\r\n\r\nk.bin\r\n--XyZ--\r\n";
  struct Case {
    std::string name;
    Route route;
    std::string request;
    // Whether the service carried the request out.
    std::function<bool()> carriedOut;
  };
  const auto assetsNamed = [this](const std::string& filepath) {
    std::size_t count = 0;
    const auto list = body(client->Get("/v0.1/assets", bearer("t1")));
    for (const auto& asset : list["assets"]) {
      count += asset["filepath"] == filepath ? 1 : 0;
    }
    return count;
  };
  const std::vector<Case> cases = {
      {"a new asset",
       {"POST", "/v0.1/assets"},
       rawRequest("POST", "/v0.1/assets", "multipart/form-data; boundary=XyZ", multipart, "close"),
       [&] { return assetsNamed("k.bin") == 1; }},
      {"a new project",
       {"POST", "/v0.1/projects"},
       rawRequest("POST", "/v0.1/projects", "application/json", R"({"name":"P"})", "close"),
       [&] { return body(client->Get("/v0.1/projects", bearer("t1")))["projects"].size() == 1; }},
      {"a rename",
       {"PUT", "/v0.1/assets/*"},
       rawRequest("PUT", "/v0.1/assets/a1", "application/json", R"({"filepath":"b.txt"})", "close"),
       [&] { return assetsNamed("b.txt") == 1; }},
  };
  for (const auto& c : cases) {
    service.clearRequests();
    service.dropAnswers(c.route);
    // The client keeps the connection of a first request, answered as usual, and sends the second
    // over it.
    const auto exchange = rawExchangeOnKeptConnection(
        service.port(), rawRequest("GET", "/v0.1/users/me", "", "", "keep-alive"), c.request);
    EXPECT_EQ(exchange.first.status, 200) << c.name;
    EXPECT_EQ(exchange.afterFirst, "") << c.name << ": not a byte of the second answer";
    const auto log = service.requests();
    ASSERT_EQ(log.size(), 2u) << c.name << ": sent once";
    EXPECT_EQ(log[1].method, c.route.method) << c.name;
    EXPECT_TRUE(c.carriedOut()) << c.name;
    service.clearFaults();
  }

  EXPECT_EQ(status("GET", "/v0.1/assets"), 200) << "the service goes on serving";
  const auto taken = upload("/v0.1/assets", "t1", "answered", "c.txt", "c.txt");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->status, 200) << "cleared, the route answers again";
}

TEST_F(FaultsTest, LogKeepsWhatCrossedTheWire) {
  service.seedAsset({"u1", "", "a1", "a.txt", "x"});
  client->Put("/v0.1/assets/a1?why=test", bearer("t1"), R"({"filepath":"b.txt"})", "application/json");
  upload("/v0.1/assets", "t1", "hello", "a \"b\".txt", "dir/c.txt");
  client->Get("/v0.1/assets");
  client->Get("/_control/requests");

  const auto log = service.requests();
  ASSERT_EQ(log.size(), 3u) << "control requests are not logged";

  EXPECT_EQ(log[0].method, "PUT");
  EXPECT_EQ(log[0].target, "/v0.1/assets/a1?why=test");
  EXPECT_THAT(log[0].header("authorization"), Optional(std::string("Bearer t1")));
  EXPECT_THAT(log[0].header("Content-Type"), Optional(std::string("application/json")));
  EXPECT_EQ(log[0].bodyExcerpt, R"({"filepath":"b.txt"})");
  EXPECT_EQ(log[0].bodySize, 20u);
  EXPECT_THAT(log[0].parts, IsEmpty());

  EXPECT_EQ(log[1].method, "POST");
  EXPECT_THAT(log[1].bodyExcerpt, IsEmpty());
  EXPECT_GT(log[1].bodySize, 5u);
  ASSERT_EQ(log[1].parts.size(), 2u);
  EXPECT_EQ(log[1].parts[0].name, "file");
  EXPECT_EQ(log[1].parts[0].filename, "a \"b\".txt");
  EXPECT_EQ(log[1].parts[0].contentType, "application/octet-stream");
  EXPECT_EQ(log[1].parts[0].size, 5u);
  EXPECT_THAT(log[1].parts[0].text, IsEmpty());
  EXPECT_EQ(log[1].parts[1].name, "filepath");
  EXPECT_EQ(log[1].parts[1].text, "dir/c.txt");

  EXPECT_EQ(log[2].header("Authorization"), std::nullopt) << "refused requests are logged too";
  for (const auto& entry : log) EXPECT_EQ(entry.header("REMOTE_ADDR"), std::nullopt);

  service.clearRequests();
  EXPECT_THAT(service.requests(), IsEmpty());
}

TEST_F(FaultsTest, LongBodiesAreLoggedAsAnExcerpt) {
  const std::string name(LoggedRequest::kBodyExcerptLimit + 10, 'n');
  client->Post("/v0.1/projects", bearer("t1"), nlohmann::json({{"name", name}}).dump(), "application/json");
  const auto entry = service.requests().at(0);
  EXPECT_EQ(entry.bodySize, name.size() + 11);
  EXPECT_EQ(entry.bodyExcerpt.size(), LoggedRequest::kBodyExcerptLimit);
}

}  // namespace
}  // namespace tessary::devservice::test
