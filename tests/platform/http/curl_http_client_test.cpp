// The libcurl client against a small HTTP server on 127.0.0.1.
#include "platform/http/curl_http_client.h"

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "platform/http/file_body.h"
#include "platform/http/transport_error.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wait_for.h"

namespace tessary::platform::http {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A server on a free loopback port that records every request; each test adds its routes.
class LoopbackServer {
 public:
  struct Received {
    std::string method;
    std::string path;
    httplib::Headers headers;
    std::string body;
    // The client's port: requests with the same one came over the same connection.
    int remotePort = 0;

    bool hasHeader(const std::string& name) const { return headers.find(name) != headers.end(); }
    std::string header(const std::string& name) const {
      const auto found = headers.find(name);
      return found == headers.end() ? "" : found->second;
    }
  };

  LoopbackServer() {
    server.set_logger([this](const httplib::Request& request, const httplib::Response&) {
      std::lock_guard lock(mutex_);
      received_.push_back({request.method, request.path, request.headers, request.body, request.remote_port});
    });
    // The library's default closes a kept connection after five requests; and stopping waits until
    // every kept connection has been idle for the keep-alive timeout.
    server.set_keep_alive_max_count(1000);
    server.set_keep_alive_timeout(1);
  }
  ~LoopbackServer() {
    release();
    if (thread_.joinable()) {
      server.stop();
      thread_.join();
    }
  }

  // Call after adding the routes.
  void start() {
    port_ = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server.listen_after_bind(); });
    ASSERT_TRUE(test::waitFor([this] { return server.is_running(); }));
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // The server logs a request after it answered, so a test waits for the entries it expects.
  std::vector<Received> received(std::size_t count) const {
    test::waitFor([&] {
      std::lock_guard lock(mutex_);
      return received_.size() >= count;
    });
    std::lock_guard lock(mutex_);
    return received_;
  }

  // Blocks a handler until the test ends.
  void holdUntilReleased() {
    std::unique_lock lock(mutex_);
    released_.wait_for(lock, test::kGenerousTimeout, [this] { return isReleased_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    isReleased_ = true;
    released_.notify_all();
  }

  httplib::Server server;

 private:
  mutable std::mutex mutex_;
  std::vector<Received> received_;
  std::condition_variable released_;
  bool isReleased_ = false;
  int port_ = 0;
  std::thread thread_;
};

// The connections that `requests` came over, one per client port.
std::set<int> connectionsOf(const std::vector<LoopbackServer::Received>& requests) {
  std::set<int> ports;
  for (const auto& request : requests) ports.insert(request.remotePort);
  return ports;
}

class CurlHttpClientTest : public ::testing::Test {
 protected:
  LoopbackServer server;
  CurlHttpClient client;
};

void echo(const httplib::Request& request, httplib::Response& response) {
  response.status = 201;
  response.set_content(request.method + " " + request.body, "text/plain");
}

TEST_F(CurlHttpClientTest, SendsTheMethodTheHeadersAndTheBodyChunksAsGiven) {
  server.server.Get("/echo", echo);
  server.server.Post("/echo", echo);
  server.server.Put("/echo", echo);
  server.server.Delete("/echo", echo);
  server.start();

  struct Case {
    const char* method;
    std::vector<BodyChunk> body;
    const char* answer;
  };
  const Case cases[] = {
      {"GET", {}, "GET "},
      {"POST", {"multi", "", "-chunk ", "body"}, "POST multi-chunk body"},
      {"PUT", {"{}"}, "PUT {}"},
      {"DELETE", {}, "DELETE "},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.method);
    HttpRequest request;
    request.method = testCase.method;
    request.url = server.url("/echo");
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer t"}};
    request.body = testCase.body;
    const auto response = client.send(request);
    EXPECT_EQ(response.statusCode, 201);
    EXPECT_EQ(response.body, testCase.answer);
  }
  const auto received = server.received(4);
  ASSERT_EQ(received.size(), 4u);
  for (const auto& request : received) {
    SCOPED_TRACE(request.method);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Authorization"), "Bearer t");
    EXPECT_FALSE(request.hasHeader("Accept"));
    EXPECT_FALSE(request.hasHeader("Expect"));
    EXPECT_FALSE(request.hasHeader("User-Agent"));
  }
}

// Appends to the file once the transfer has taken its first piece of it: a file that grows while
// it is being sent, at a known point.
class GrowsAfterTheFirstRead final : public BodySource {
 public:
  explicit GrowsAfterTheFirstRead(const FileBody& file) : file_(file) {}

  std::uint64_t size() const override { return file_.size(); }
  std::size_t read(std::uint64_t offset, char* buffer, std::size_t capacity) const override {
    if (reads_++ == 1) std::ofstream(file_.path(), std::ios::binary | std::ios::app) << "grown";
    return file_.read(offset, buffer, capacity);
  }

 private:
  const FileBody& file_;
  mutable int reads_ = 0;
};

TEST_F(CurlHttpClientTest, AFileGoesFromDiskAndOneThatGrowsMeanwhileEndsTheTransferUnanswered) {
  std::atomic<int> handled = 0;
  server.server.Post("/upload", [&handled](const httplib::Request& request, httplib::Response& response) {
    ++handled;
    echo(request, response);
  });
  server.start();
  test::TemporaryFolder folder;
  const std::string content(3 * 1024 * 1024, 'f');  // many reads
  const auto path = test::writeFile(folder.path() / "upload.bin", content);
  const FileBody file(path);

  HttpRequest request;
  request.method = "POST";
  request.url = server.url("/upload");
  request.body = {"head ", &file, " tail"};
  EXPECT_EQ(client.send(request).body, "POST head " + content + " tail");

  const GrowsAfterTheFirstRead growing(file);
  request.body = {"head ", &growing, " tail"};
  EXPECT_THROW(client.send(request), FileChangedError);
  // The server got a body shorter than announced: a broken request, never handed to the route.
  server.received(2);
  EXPECT_EQ(handled, 1);
}

TEST_F(CurlHttpClientTest, AddsNoHeaderOfItsOwnToABareRequest) {
  server.server.Get("/file", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("bytes", "application/octet-stream");
  });
  server.server.Post("/form", echo);
  server.start();
  HttpRequest get;
  get.url = server.url("/file");
  client.send(get);
  HttpRequest post;
  post.method = "POST";
  post.url = server.url("/form");
  post.body = {"x=1"};
  client.send(post);
  const auto received = server.received(2);
  ASSERT_EQ(received.size(), 2u);
  for (const auto& request : received) {
    SCOPED_TRACE(request.method);
    for (const char* name : {"Accept", "Authorization", "Content-Type", "Expect", "User-Agent"})
      EXPECT_FALSE(request.hasHeader(name)) << name;
  }
}

// Requests one after another, with and without a body, whether to the API or a download, all go
// over the connection the first one opened.
// A request without a body goes over a connection an earlier request left open. One with a body
// (POST, PUT) opens a connection of its own, on which libcurl never sends it a second time when the
// connection breaks before the answer; a later request may reuse it.
TEST_F(CurlHttpClientTest, RequestsWithoutABodyReuseConnectionsAndOnesWithABodyOpenTheirOwn) {
  server.server.Get("/echo", echo);
  server.server.Post("/echo", echo);
  server.server.Put("/echo", echo);
  server.start();
  HttpRequest get;
  get.url = server.url("/echo");
  HttpRequest post;
  post.method = "POST";
  post.url = server.url("/echo");
  post.body = {"form"};
  HttpRequest put = post;
  put.method = "PUT";

  // The server logs a request once it answered, so two requests in a row may be logged in either
  // order: each says its place.
  const auto numbered = [](HttpRequest request, int place) {
    request.headers = {{"X-Place", std::to_string(place)}};
    return request;
  };
  EXPECT_EQ(client.send(numbered(get, 0)).body, "GET ");
  EXPECT_EQ(client.send(numbered(post, 1)).body, "POST form");
  std::string streamed;
  EXPECT_EQ(client.receive(numbered(get, 2), [&](std::string_view chunk) { streamed.append(chunk); }).statusCode,
            201);
  EXPECT_EQ(streamed, "GET ");
  EXPECT_EQ(client.send(numbered(put, 3)).body, "PUT form");
  EXPECT_EQ(client.send(numbered(get, 4)).body, "GET ");

  auto received = server.received(5);
  ASSERT_EQ(received.size(), 5u);
  std::sort(received.begin(), received.end(), [](const auto& a, const auto& b) {
    return std::stoi(a.header("X-Place")) < std::stoi(b.header("X-Place"));
  });
  const auto openedBefore = [&](std::size_t index) {
    return connectionsOf({received.begin(), received.begin() + static_cast<std::ptrdiff_t>(index)});
  };
  EXPECT_FALSE(openedBefore(1).contains(received[1].remotePort)) << "the POST went over a kept connection";
  EXPECT_TRUE(openedBefore(2).contains(received[2].remotePort)) << "the GET opened a connection";
  EXPECT_FALSE(openedBefore(3).contains(received[3].remotePort)) << "the PUT went over a kept connection";
  EXPECT_TRUE(openedBefore(4).contains(received[4].remotePort)) << "the GET opened a connection";
  EXPECT_THAT(connectionsOf(received), ::testing::SizeIs(3));
}

// Threads that send at once each get their own connection, and later requests of any thread reuse
// those: never more connections than requests in flight.
TEST_F(CurlHttpClientTest, RequestsFromSeveralThreadsAtOnceAllSucceed) {
  // Requests that may reuse a connection: without a body.
  server.server.Get("/echo", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(request.method + " " + request.get_param_value("n"), "text/plain");
  });
  server.start();
  constexpr int kThreads = 6;
  constexpr int kRequestsEach = 5;
  std::vector<std::future<std::vector<std::string>>> answers;
  for (int thread = 0; thread < kThreads; ++thread) {
    answers.push_back(std::async(std::launch::async, [this, thread] {
      std::vector<std::string> bodies;
      for (int index = 0; index < kRequestsEach; ++index) {
        HttpRequest request;
        request.url = server.url("/echo?n=" + std::to_string(thread) + "." + std::to_string(index));
        bodies.push_back(client.send(request).body);
      }
      return bodies;
    }));
  }
  for (int thread = 0; thread < kThreads; ++thread) {
    std::vector<std::string> expected;
    for (int index = 0; index < kRequestsEach; ++index)
      expected.push_back("GET " + std::to_string(thread) + "." + std::to_string(index));
    EXPECT_EQ(answers[thread].get(), expected) << "thread " << thread;
  }
  const auto received = server.received(kThreads * kRequestsEach);
  EXPECT_EQ(received.size(), std::size_t{kThreads * kRequestsEach});
  EXPECT_LE(connectionsOf(received).size(), std::size_t{kThreads});
}

// Two loopback ports are two origins on one host: a redirect from one to the other is followed,
// but the Authorization header stays behind. A request with a body follows nothing, and plain http
// does not follow to another host.
TEST_F(CurlHttpClientTest, FollowsOnlySafeRedirectsAndKeepsAuthorizationToItsOrigin) {
  LoopbackServer other;
  other.server.Get("/target", echo);
  other.server.Delete("/target", echo);
  other.start();
  const auto redirectTo = [](std::string location, int status) {
    return [location, status](const httplib::Request&, httplib::Response& response) {
      response.set_redirect(location, status);
    };
  };
  const std::string otherPort = other.url("").substr(other.url("").rfind(':') + 1);
  server.server.Get("/same-origin", redirectTo("/target", 302));
  server.server.Get("/other-port", redirectTo(other.url("/target"), 302));
  server.server.Delete("/other-port", redirectTo(other.url("/target"), 301));
  server.server.Get("/other-host", redirectTo("http://localhost:" + otherPort + "/target", 302));
  server.server.Post("/post", redirectTo("/target", 307));
  server.server.Put("/put", redirectTo("/target", 308));
  server.server.Get("/target", echo);
  server.server.Post("/target", echo);
  server.server.Put("/target", echo);
  server.start();

  const std::pair<const char*, long> requests[] = {
      {"GET /same-origin", 201}, {"GET /other-port", 201}, {"DELETE /other-port", 201},
      {"GET /other-host", 302},  {"POST /post", 307},      {"PUT /put", 308},
  };
  // The second round goes over the connections the first one left open.
  for (const int round : {1, 2}) {
    for (const auto& [line, status] : requests) {
      SCOPED_TRACE(std::string(line) + ", round " + std::to_string(round));
      const std::string text(line);
      HttpRequest request;
      request.method = text.substr(0, text.find(' '));
      request.url = server.url(text.substr(text.find(' ') + 1));
      request.headers = {{"Authorization", "Bearer secret"}};
      if (request.method == "POST" || request.method == "PUT") request.body = {"body"};
      EXPECT_EQ(client.send(request).statusCode, status);
    }
  }

  const std::vector<std::string> oneRound = {"GET /same-origin", "GET /target", "GET /other-port",
                                             "DELETE /other-port", "GET /other-host", "POST /post", "PUT /put"};
  std::vector<std::string> here;
  const auto receivedHere = server.received(2 * oneRound.size());
  for (const auto& request : receivedHere) {
    here.push_back(request.method + " " + request.path);
    EXPECT_EQ(request.header("Authorization"), "Bearer secret") << request.path;
  }
  std::vector<std::string> bothRounds = oneRound;
  bothRounds.insert(bothRounds.end(), oneRound.begin(), oneRound.end());
  EXPECT_THAT(here, ::testing::UnorderedElementsAreArray(bothRounds));
  // A POST or PUT opens a connection of its own; the others share one.
  std::vector<LoopbackServer::Received> withoutBody, withBody;
  for (const auto& request : receivedHere) {
    (request.method == "POST" || request.method == "PUT" ? withBody : withoutBody).push_back(request);
  }
  EXPECT_THAT(connectionsOf(withoutBody), ::testing::SizeIs(1));
  EXPECT_THAT(connectionsOf(withBody), ::testing::SizeIs(4));
  EXPECT_FALSE(connectionsOf(withBody).contains(withoutBody.front().remotePort));
  std::vector<std::string> there;
  const auto receivedThere = other.received(4);
  for (const auto& request : receivedThere) {
    there.push_back(request.method + " " + request.path);
    EXPECT_FALSE(request.hasHeader("Authorization")) << request.method;
  }
  EXPECT_THAT(there, ::testing::UnorderedElementsAre("GET /target", "DELETE /target", "GET /target",
                                                     "DELETE /target"));
  EXPECT_THAT(connectionsOf(receivedThere), ::testing::SizeIs(1));
}

// Without a body the request would follow; the flag alone stops it.
TEST_F(CurlHttpClientTest, ARequestThatFollowsNoRedirectGetsTheRedirectItself) {
  server.server.Get("/old", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/echo", 307);
  });
  server.server.Get("/echo", echo);
  server.start();
  HttpRequest get;
  get.url = server.url("/old");
  get.followRedirects = false;
  EXPECT_EQ(client.send(get).statusCode, 307);
  const auto received = server.received(1);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].path, "/old");
}

TEST_F(CurlHttpClientTest, RefusesEverySchemeButHttpAndHttpsAlsoOnARedirect) {
  server.server.Get("/to-file", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("file:///etc/passwd", 302);
  });
  server.start();
  for (const std::string& url : {std::string("file:///etc/passwd"), std::string("ftp://127.0.0.1/x"),
                                 server.url("/to-file")}) {
    SCOPED_TRACE(url);
    HttpRequest request;
    request.url = url;
    try {
      client.send(request);
      ADD_FAILURE() << "no error";
    } catch (const TransportError& error) {
      EXPECT_EQ(error.code(), CURLE_UNSUPPORTED_PROTOCOL) << error.what();
    }
  }
}

TEST_F(CurlHttpClientTest, ReceiveStreamsASuccessfulBodyAndKeepsAFailedOne) {
  const std::string large(3 * 1024 * 1024, 'z');
  server.server.Get("/large", [&large](const httplib::Request&, httplib::Response& response) {
    response.set_content(large, "application/octet-stream");
  });
  server.server.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
    response.set_content("no such file", "text/plain");
  });
  server.start();

  std::string streamed;
  int chunks = 0;
  const auto sink = [&](std::string_view chunk) {
    streamed.append(chunk);
    ++chunks;
  };
  HttpRequest request;
  request.url = server.url("/large");
  const auto success = client.receive(request, sink);
  EXPECT_EQ(success.statusCode, 200);
  EXPECT_TRUE(success.body.empty());
  EXPECT_EQ(streamed, large);
  EXPECT_GT(chunks, 1);

  streamed.clear();
  request.url = server.url("/missing");
  const auto failure = client.receive(request, sink);
  EXPECT_EQ(failure.statusCode, 404);
  EXPECT_EQ(failure.body, "no such file");
  EXPECT_TRUE(streamed.empty());
}

TEST_F(CurlHttpClientTest, AnAnswerOverItsBoundFailsWhileADownloadStreamsPastIt) {
  constexpr std::size_t kBound = 1000;
  server.server.Get("/exact", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(kBound, 'e'), "application/octet-stream");
  });
  // Announces a terabyte, of which it sends a megabyte: refused on its length alone.
  server.server.Get("/announced", [](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(std::size_t{1} << 40, "application/octet-stream",
                                  [](size_t offset, size_t, httplib::DataSink& sink) {
                                    if (offset >= (1u << 20)) return false;
                                    const std::string block(64 * 1024, 'a');
                                    return sink.write(block.data(), block.size());
                                  });
  });
  // No length at all: refused once its bytes pass the bound.
  server.server.Get("/chunked", [](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
      if (offset >= 3 * 600) {
        sink.done();
        return true;
      }
      const std::string block(600, 'c');
      return sink.write(block.data(), block.size());
    });
  });
  server.server.Get("/failed", [](const httplib::Request&, httplib::Response& response) {
    response.status = 500;
    response.set_content(std::string(2 * kBound, 'f'), "text/plain");
  });
  server.start();

  HttpRequest request;
  request.answerBodyLimit = kBound;
  const std::pair<const char*, long> refused[] = {{"/announced", 200}, {"/chunked", 200}, {"/failed", 500}};
  // Each round starts with answers that leave their connection open, so that the first refused
  // answer comes over a kept connection.
  for (const int round : {1, 2}) {
    SCOPED_TRACE("round " + std::to_string(round));
    request.url = server.url("/exact");
    EXPECT_EQ(client.send(request).body, std::string(kBound, 'e'));

    request.url = server.url("/chunked");
    std::string streamed;
    EXPECT_EQ(client.receive(request, [&](std::string_view chunk) { streamed.append(chunk); }).statusCode, 200);
    EXPECT_EQ(streamed, std::string(3 * 600, 'c'));

    for (const auto& [path, status] : refused) {
      SCOPED_TRACE(path);
      request.url = server.url(path);
      try {
        client.send(request);
        ADD_FAILURE() << "no error";
      } catch (const AnswerTooLargeError& error) {
        EXPECT_EQ(error.statusCode(), status);
        EXPECT_EQ(error.limit(), kBound);
      }
    }
  }
}

TEST_F(CurlHttpClientTest, AnErrorOfTheSinkEndsTheTransferAndReachesTheCaller) {
  server.server.Get("/file", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("bytes", "application/octet-stream");
  });
  server.start();
  HttpRequest request;
  request.url = server.url("/file");
  EXPECT_THROW(client.receive(request, [](std::string_view) { throw std::runtime_error("disk full"); }),
               std::runtime_error);
}

TEST_F(CurlHttpClientTest, ABodyCutShortFails) {
  server.server.Get("/cut", [](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(1000, "application/octet-stream",
                                  [](size_t offset, size_t, httplib::DataSink& sink) {
                                    if (offset == 0) sink.write("0123456789", 10);
                                    return false;  // drops the connection
                                  });
  });
  server.start();
  HttpRequest request;
  request.url = server.url("/cut");
  std::string streamed;
  EXPECT_THROW(client.receive(request, [&](std::string_view chunk) { streamed.append(chunk); }), TransportError);
  EXPECT_THROW(client.send(request), TransportError);
}

// The service takes the request and sends nothing back, not even a status line: the transfer ends
// about its (short) stall timeout later.
TEST_F(CurlHttpClientTest, AStalledTransferFailsAfterItsStallTimeout) {
  server.server.Get("/stall", [this](const httplib::Request&, httplib::Response& response) {
    server.holdUntilReleased();
    response.set_content("too late", "text/plain");
  });
  server.start();
  HttpRequest request;
  request.url = server.url("/stall");
  request.stallTimeout = std::chrono::seconds(1);
  try {
    client.send(request);
    ADD_FAILURE() << "no error";
  } catch (const TransportError& error) {
    EXPECT_EQ(error.code(), CURLE_OPERATION_TIMEDOUT) << error.what();
  }
}

// The service reads a large upload slowly but steadily, a piece at a time with short pauses, and
// answers only once it has it all: for seconds no byte comes back while bytes keep going out. The
// stall timeout counts those sent bytes, so the transfer is never cut.
TEST_F(CurlHttpClientTest, AnUploadThatTheServiceReadsSlowlyButSteadilyIsNotCutAsStalled) {
  constexpr std::size_t kBodySize = 32 * 1024 * 1024;
  constexpr std::size_t kPiece = 256 * 1024;
  // A fixed receive buffer, so the kernel cannot take the whole body in at once on the service's
  // behalf: the client's sending follows the service's reading.
  server.server.set_socket_options([](socket_t socket) {
    const int yes = 1;
    const int bufferSize = 256 * 1024;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
  });
  server.server.Post("/slow", [&](const httplib::Request&, httplib::Response& response,
                                  const httplib::ContentReader& reader) {
    std::size_t received = 0;
    std::size_t sincePause = 0;
    reader([&](const char*, std::size_t length) {
      received += length;
      sincePause += length;
      // The slow service itself: a pause of a fortieth of the stall timeout after every piece,
      // about 10 MB a second, so the body takes about three seconds.
      if (sincePause >= kPiece) {
        sincePause = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
      return true;
    });
    response.set_content(std::to_string(received), "text/plain");
  });
  server.start();
  const std::string content(kBodySize, 'u');
  HttpRequest request;
  request.method = "POST";
  request.url = server.url("/slow");
  request.body = {content};
  request.stallTimeout = std::chrono::seconds(1);

  HttpResponse response;
  ASSERT_NO_THROW(response = client.send(request));
  EXPECT_EQ(response.statusCode, 200);
  EXPECT_EQ(response.body, std::to_string(kBodySize));
}

TEST_F(CurlHttpClientTest, NoServerFailsWithATransportError) {
  server.start();
  const std::string url = server.url("/gone");
  server.server.stop();
  HttpRequest request;
  request.url = url;
  EXPECT_THROW(client.send(request), TransportError);
}

// The code of the TransportError that `call` throws; CURLE_OK when it throws none.
int transportErrorCodeOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const TransportError& error) {
    return error.code();
  }
  return CURLE_OK;
}

TEST(CurlHttpClientCancelTest, CancelEndsTransfersToAStalledService) {
  test::SilentService service;
  ASSERT_GT(service.port(), 0);
  CurlHttpClient client;
  HttpRequest request;
  request.method = "POST";
  request.url = "http://127.0.0.1:" + std::to_string(service.port()) + "/";
  request.body = {"body"};
  // Longer than the wait below, so that only the cancel can end the transfer in time.
  request.stallTimeout = 2 * test::kGenerousTimeout;
  auto sent = std::async(std::launch::async, [&] { return transportErrorCodeOf([&] { client.send(request); }); });
  ASSERT_TRUE(service.acceptOne());

  client.cancel();
  ASSERT_EQ(sent.wait_for(test::kGenerousTimeout), std::future_status::ready);
  EXPECT_EQ(sent.get(), CURLE_ABORTED_BY_CALLBACK);
}

TEST(CurlHttpClientCancelTest, ACancelledClientFailsAtOnceWithoutConnecting) {
  // Connections there are refused: a client that tried to connect would fail with another code.
  test::RefusingPort refusing;
  ASSERT_GT(refusing.port(), 0);
  CurlHttpClient client;
  client.cancel();
  HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/";
  EXPECT_EQ(transportErrorCodeOf([&] { client.send(request); }), CURLE_ABORTED_BY_CALLBACK);
  EXPECT_EQ(transportErrorCodeOf([&] { client.receive(request, [](std::string_view) {}); }),
            CURLE_ABORTED_BY_CALLBACK);
}

}  // namespace
}  // namespace tessary::platform::http
