#include "tools/devservice/dev_service.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <thread>

#include "tools/devservice/accepted_connections.h"
#include "tools/devservice/answer_body.h"
#include "tools/devservice/answer_latency.h"
#include "tools/devservice/api_json.h"
#include "tools/devservice/api_router.h"
#include "tools/devservice/body_spool.h"
#include "tools/devservice/control_router.h"
#include "tools/devservice/data_folder.h"
#include "tools/devservice/fault_plan.h"
#include "tools/devservice/identity_provider.h"
#include "tools/devservice/multipart_reader.h"
#include "tools/devservice/request_log.h"
#include "tools/devservice/request_target.h"
#include "tools/devservice/service_state.h"
#include "tools/devservice/state_folder.h"
#include "tools/devservice/stop_signal.h"

namespace tessary::devservice {
namespace {

// Held answers each take a server thread, and so does every connection a client keeps open between
// requests; enough that a few of each never starve the others.
constexpr std::size_t kServerThreads = 64;

// Any path, including one whose decoded form holds a line break.
constexpr const char* kAnyPath = R"([\s\S]*)";

void send(httplib::Response& response, const Answer& answer) {
  response.status = answer.status;
  for (const auto& [name, value] : answer.headers) response.set_header(name, value);
  if (answer.file) {
    // A stored file is streamed, never read whole.
    if (answer.file->size() == 0) return;
    response.set_content_provider(bodySize(answer), answer.contentType.c_str(),
                                  [write = bodyWriter(answer)](std::size_t offset, std::size_t length,
                                                               httplib::DataSink& sink) {
                                    return write(offset, length, sink);
                                  });
    return;
  }
  if (!answer.body.empty()) response.set_content(answer.body, answer.contentType.c_str());
}

}  // namespace

struct DevService::Impl {
  Impl(DevService& owner, const std::optional<std::filesystem::path>& dataParent,
       const std::optional<std::filesystem::path>& stateFolder)
      : kept(stateFolder ? std::make_unique<StateFolder>(*stateFolder) : nullptr),
        // Beside the kept bytes, where the restored files are links to them.
        data(dataParent ? dataParent : stateFolder),
        state({TESSARY_DEVSERVICE_VERSION, TESSARY_DEVSERVICE_VERSION}, data, kept.get()),
        api(state, [this] { return baseUrl(); }),
        identity(state, TESSARY_DEVSERVICE_USER_ID_CLAIM, [this] { return baseUrl(); }),
        control(owner) {
    server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    // The library's default adds SO_REUSEPORT, which would let a second service share a taken
    // port; SO_REUSEADDR alone still allows a quick restart on the same port.
    server.set_socket_options([](int sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      // Set on the listening socket, which the accepted ones inherit on Linux: on a kept connection
      // a small answer would otherwise wait for the client's delayed acknowledgement of the last.
      setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    });
    // Clients keep their connections; the library's default would close one after five requests.
    server.set_keep_alive_max_count(std::numeric_limits<std::size_t>::max());
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
      serve(request, response);
    };
    // Requests with a body are read by the service itself, so that a fault can stop reading one; the
    // plain handlers serve those the server does not expect a body with.
    const auto reading = [this](const httplib::Request& request, httplib::Response& response,
                                const httplib::ContentReader& reader) { serveReading(request, response, reader); };
    server.Get(kAnyPath, handler);
    server.Post(kAnyPath, reading);
    server.Post(kAnyPath, handler);
    server.Put(kAnyPath, reading);
    server.Put(kAnyPath, handler);
    server.Delete(kAnyPath, handler);
  }

  std::string baseUrl() const {
    // An IPv6 address goes into a URL in brackets.
    const bool ipv6 = host.find(':') != std::string::npos;
    return "http://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
  }

  void serve(const httplib::Request& request, httplib::Response& response) { serve(request, {}, response); }

  // `parts`: those of a multipart body, whose contents are not in `request`.
  void serve(const httplib::Request& request, const ReceivedParts& parts, httplib::Response& response) {
    const auto target = parseRequestTarget(request.target);
    const bool controlRoute = target && !target->segments.empty() && target->segments[0] == "_control";
    Faults applying;
    Answer answer;
    try {
      if (!target) {
        answer = {400, R"({"error":"malformed path"})"};
      } else if (controlRoute) {
        answer = control.handle(request, {target->segments.begin() + 1, target->segments.end()});
      } else {
        answer = routeAnswer(request, parts, *target, applying);
      }
    } catch (const std::exception& failure) {
      applying = {};
      answer = {500, nlohmann::json({{"error", failure.what()}}).dump()};
    }
    // Tests steer the service through the control API: it answers at once.
    if (!controlRoute) latency.await();
    // The request was carried out; what the server writes now goes nowhere.
    if (applying.dropAnswer && closeAcceptedConnection(port, request.remote_port)) return;
    sendShaped(response, std::move(answer), applying);
  }

  // The answer of an API, file or identity route, or the one a fault gives in its place.
  Answer routeAnswer(const httplib::Request& request, const ReceivedParts& parts,
                     const RequestTarget& target, Faults& applying) {
    log.record(request, parts);
    applying = faults.forRequest(request.method, target.path);
    if (applying.gate) applying.gate->pass();
    if (applying.answer) return {applying.answer->status, applying.answer->body, applying.answer->contentType};
    return IdentityProvider::handles(target.segments) ? identity.handle(request, target.segments)
                                                      : api.handle(request, parts, target);
  }

  // Reads the body to a file in the data folder as it arrives, takes a multipart body apart from
  // there (a part with a file name into a file of its own) and serves the request, unless a fault
  // drops it.
  void serveReading(const httplib::Request& request, httplib::Response& response,
                    const httplib::ContentReader& reader) {
    if (const auto target = parseRequestTarget(request.target);
        target && (target->segments.empty() || target->segments[0] != "_control")) {
      if (const auto dropAfter = faults.forRequest(request.method, target->path).dropAfterBytes) {
        return serveDropped(request, response, reader, *dropAfter);
      }
    }
    std::shared_ptr<const StoredFile> body;
    {
      // Only the parts' contents need a hash.
      StoredFileWriter spool(data.freshFile("request"), StoredFileWriter::Hashing::off);
      if (!spoolBody(request, reader, spool)) {
        // The server has set the status that says why, as it does for a plain handler.
        if (response.status == -1) response.status = 400;
        return;
      }
      body = spool.finish();
    }
    httplib::Request whole = request;
    ReceivedParts parts;
    if (request.is_multipart_form_data()) {
      const auto boundary = multipartBoundary(request.get_header_value("Content-Type"));
      auto read = boundary ? readMultipartFile(body->path(), *boundary, [this] { return data.freshFile("part"); })
                           : std::nullopt;
      if (!read) {
        response.status = 400;
        return;
      }
      parts = std::move(*read);
    } else {
      whole.body = body->readAll();
    }
    // The parts hold what they need; the request's file goes now.
    body.reset();
    serve(whole, parts, response);
  }

  // Reads the body up to `limit` bytes (of its parts' contents, for a multipart body), logs what
  // came and drops the connection. Nothing is stored: a part keeps its size, and its text when it
  // has no file name.
  void serveDropped(const httplib::Request& request, httplib::Response& response,
                    const httplib::ContentReader& reader, std::size_t limit) {
    httplib::Request whole = request;
    ReceivedParts parts;
    std::size_t read = 0;
    // False once the limit is reached: the server then stops reading the request.
    const auto take = [&](std::string* into, const char* data, std::size_t length) {
      const std::size_t taken = std::min(length, limit - read);
      if (into != nullptr) into->append(data, taken);
      read += taken;
      return read < limit;
    };
    // Parts arrive one after another: the bytes belong to the part that began last.
    auto part = parts.end();
    if (request.is_multipart_form_data()) {
      reader(
          [&](const httplib::MultipartFormData& header) {
            part = parts.emplace(header.name, ReceivedPart{header.name, header.filename, header.content_type});
            return true;
          },
          [&](const char* data, std::size_t length) {
            ReceivedPart& current = part->second;
            const std::size_t before = read;
            const bool more = take(current.filename.empty() ? &current.text : nullptr, data, length);
            current.size += read - before;
            return more;
          });
    } else {
      reader([&](const char* data, std::size_t length) { return take(&whole.body, data, length); });
    }
    log.record(whole, parts);
    dropConnection(response);
  }

  // The server always writes a status line; an announced body that never comes makes it close the
  // connection right after.
  static void dropConnection(httplib::Response& response) {
    response.status = 200;
    response.set_content_provider(1, "application/octet-stream",
                                  [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
  }

  // Sends the body in chunks, cuts it short, announces a shorter one or changes its bytes when a
  // fault says so.
  void sendShaped(httplib::Response& response, Answer answer, const Faults& applying) {
    const bool shaped = applying.trickle || applying.cutAfterBytes || applying.shortenToBytes || applying.garble;
    const std::size_t size = bodySize(answer);
    if (!shaped || size == 0) return send(response, answer);
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers) response.set_header(name, value);
    // A shortened body is announced as the whole body: the answer ends complete, without its tail.
    const std::size_t announced = std::min(applying.shortenToBytes.value_or(size), size);
    const std::size_t sent = std::min(applying.cutAfterBytes.value_or(announced), announced);
    const std::size_t chunk = applying.trickle ? applying.trickle->chunkBytes : size;
    const auto pause = applying.trickle ? std::optional(applying.trickle->pause) : std::nullopt;
    BodyWriter write = bodyWriter(answer);
    if (applying.garble) write = garbledLastByte(std::move(write), announced);
    response.set_content_provider(
        announced, answer.contentType.c_str(),
        [this, write = std::move(write), sent, chunk, pause](std::size_t offset, std::size_t length,
                                                              httplib::DataSink& sink) {
          // Refusing to go on makes the server close the connection short of the announced length.
          if (offset >= sent) return false;
          if (pause && !stopSignal.pause(*pause)) return false;
          return write(offset, std::min({length, chunk, sent - offset}), sink);
        });
  }

  // Before the data folder, which it may hold, and the state, which saves to it.
  std::unique_ptr<StateFolder> kept;
  DataFolder data;
  ServiceState state;
  FaultPlan faults;
  RequestLog log;
  StopSignal stopSignal;
  AnswerLatency latency{stopSignal};
  ApiRouter api;
  IdentityProvider identity;
  ControlRouter control;
  httplib::Server server;
  std::thread listener;
  std::string host;
  int port = 0;
  bool started = false;
};

DevService::DevService(const std::optional<std::filesystem::path>& dataParent,
                       const std::optional<std::filesystem::path>& stateFolder)
    : impl_(std::make_unique<Impl>(*this, dataParent, stateFolder)) {}

DevService::~DevService() { stop(); }

void DevService::start(const std::string& host, int port) {
  if (impl_->started) throw std::runtime_error("the devservice was started before");
  int bound = -1;
  if (port == 0) {
    bound = impl_->server.bind_to_any_port(host);
  } else if (impl_->server.bind_to_port(host, port)) {
    bound = port;
  }
  if (bound <= 0) {
    throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
  }
  impl_->host = host;
  impl_->port = bound;
  impl_->started = true;
  impl_->listener = std::thread([this] { impl_->server.listen_after_bind(); });
  // stop() only takes effect once the server loop runs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!impl_->server.is_running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      stop();
      throw std::runtime_error("the devservice did not start serving");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void DevService::stop() {
  if (impl_->listener.joinable()) {
    impl_->faults.clear();
    impl_->stopSignal.stop();
    impl_->server.stop();
    // A client that keeps its connection open would otherwise hold the server threads, and so this
    // call, until the connection's keep-alive time ran out.
    stopReadingAcceptedConnections(impl_->port);
    impl_->listener.join();
  }
  // No server thread reads or writes a file any more.
  impl_->data.remove();
}

std::filesystem::path DevService::dataFolder() const { return impl_->data.path(); }

int DevService::port() const { return impl_->port; }

std::string DevService::baseUrl() const { return impl_->baseUrl(); }

std::string DevService::versionedBaseUrl() const {
  return baseUrl() + "/" + ApiRouter::kVersion;
}

void DevService::seedUser(const UserSeed& user) {
  impl_->state.seedUser(user);
  impl_->identity.signInAsUnlessChosen(user.userId);
}

bool DevService::hasUser(const std::string& userId) const { return impl_->state.hasUser(userId); }

void DevService::grantToken(const std::string& token, const std::string& userId) {
  impl_->state.grantToken(token, userId);
}

bool DevService::revokeToken(const std::string& token) {
  return impl_->state.revokeToken(token);
}

nlohmann::json DevService::seedProject(const ProjectSeed& project) {
  return projectJson(impl_->state.seedProject(project));
}

nlohmann::json DevService::seedAsset(const AssetSeed& asset) {
  return assetJson(impl_->state.seedAsset(asset), baseUrl());
}

void DevService::setUserPermissions(const std::string& projectId, UserPermissions permissions) {
  impl_->state.setUserPermissions(projectId, std::move(permissions));
}

void DevService::setClosed(const std::string& projectId, bool isClosed) {
  impl_->state.setClosed(projectId, isClosed);
}

void DevService::setStorageLimit(const std::string& userId, std::optional<std::uint64_t> bytes) {
  impl_->state.setStorageLimit(userId, bytes);
}

void DevService::setSupportedVersions(std::string oldestSupported,
                                      std::optional<std::string> latestReleased) {
  impl_->state.setSupportedVersions({std::move(oldestSupported), std::move(latestReleased)});
}

nlohmann::json DevService::changeAsset(const std::string& assetId, const std::optional<std::string>& filepath,
                                       const std::optional<std::string>& content) {
  const auto asset = impl_->state.findAsset(assetId);
  if (!asset) throw std::invalid_argument("no asset " + assetId);
  if (filepath && filepath->empty()) throw std::invalid_argument("the file path is empty");
  auto changed = impl_->state.updateAsset(asset->ownerId, asset->projectId, assetId, filepath);
  if (content) {
    changed = impl_->state.createVersion(asset->ownerId, asset->projectId, assetId, impl_->state.store(*content));
  }
  return assetJson(changed, baseUrl());
}

void DevService::deleteAsset(const std::string& assetId) {
  const auto asset = impl_->state.findAsset(assetId);
  if (!asset) throw std::invalid_argument("no asset " + assetId);
  impl_->state.deleteAsset(asset->ownerId, asset->projectId, assetId);
}

nlohmann::json DevService::renameProject(const std::string& projectId, const std::string& name) {
  const auto project = impl_->state.findProject(projectId);
  if (!project) throw std::invalid_argument("no project " + projectId);
  return projectJson(impl_->state.updateProject(project->ownerId, projectId, name));
}

void DevService::deleteProject(const std::string& projectId) {
  const auto project = impl_->state.findProject(projectId);
  if (!project) throw std::invalid_argument("no project " + projectId);
  impl_->state.deleteProject(project->ownerId, projectId);
}

void DevService::signInAs(const std::string& userId) { impl_->identity.signInAs(userId); }

void DevService::setSignInPage(bool shown) { impl_->identity.setSignInPage(shown); }

void DevService::setAccessTokenLifetime(std::chrono::seconds lifetime) {
  impl_->identity.setAccessTokenLifetime(lifetime);
}

bool DevService::revokeRefreshToken(const std::string& refreshToken) {
  return impl_->identity.revokeRefreshToken(refreshToken);
}

std::size_t DevService::revokeRefreshTokensOf(const std::string& userId) {
  return impl_->identity.revokeRefreshTokensOf(userId);
}

void DevService::refreshAnswersAs(const std::string& grantUserId, const std::optional<std::string>& tokenUserId) {
  impl_->identity.refreshAnswersAs(grantUserId, tokenUserId);
}

std::optional<nlohmann::json> DevService::findAsset(const std::string& assetId) const {
  const auto asset = impl_->state.findAsset(assetId);
  if (!asset) return std::nullopt;
  return assetJson(*asset, baseUrl());
}

std::optional<std::string> DevService::assetContent(const std::string& assetId) const {
  return impl_->state.assetContent(assetId);
}

std::optional<nlohmann::json> DevService::findProject(const std::string& projectId) const {
  const auto project = impl_->state.findProject(projectId);
  if (!project) return std::nullopt;
  return projectJson(*project);
}

void DevService::answerWith(const Route& route, CannedAnswer answer) {
  impl_->faults.answerWith(route, std::move(answer));
}

std::shared_ptr<AnswerGate> DevService::holdAnswers(const Route& route) {
  return impl_->faults.hold(route);
}

void DevService::trickleAnswers(const Route& route, std::size_t chunkBytes,
                                std::chrono::milliseconds pause) {
  if (chunkBytes == 0) throw std::invalid_argument("a trickle needs chunks of at least one byte");
  impl_->faults.trickle(route, {chunkBytes, pause});
}

void DevService::cutAnswers(const Route& route, std::size_t afterBytes) {
  impl_->faults.cut(route, afterBytes);
}

void DevService::dropRequests(const Route& route, std::size_t afterBytes) {
  impl_->faults.drop(route, afterBytes);
}

void DevService::shortenAnswers(const Route& route, std::size_t toBytes) {
  impl_->faults.shorten(route, toBytes);
}

void DevService::garbleAnswers(const Route& route) { impl_->faults.garble(route); }

void DevService::dropAnswers(const Route& route) { impl_->faults.dropAnswer(route); }

void DevService::setAnswerLatency(std::chrono::milliseconds latency, LatencyWait wait) {
  impl_->latency.set(latency, std::move(wait));
}

void DevService::clearFaults() { impl_->faults.clear(); }

std::vector<LoggedRequest> DevService::requests() const { return impl_->log.entries(); }

void DevService::clearRequests() { impl_->log.clear(); }

}  // namespace tessary::devservice
