// The client's peak resident memory while it fetches and reads one list answer, over its size: the
// whole answer body as the HTTP client receives it, and everything reading it into the models takes
// (the models included, as the caller holds them). The answer comes from a small loopback server in
// a child process, which builds the body there, so that none of the server's memory counts here.
// Cases: an asset list holding one asset whose name is 240 MB (which the client refuses, as no file
// system takes it), an asset list of 100 000 ordinary assets, and the same two shapes of project
// lists.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "api/assets.h"
#include "api/projects.h"
#include "api/request_core.h"
#include "bench/bench_fakes.h"
#include "bench/bench_support.h"
#include "foundation/environment_based_config.h"
#include "foundation/log_output.h"
#include "platform/http/curl_http_client.h"

namespace tessary::bench {
namespace {

constexpr std::size_t kLongName = 240'000'000;
constexpr int kManyItems = 100'000;

std::string assetJson(int index, const std::string& filepath) {
  const std::string id = std::to_string(index);
  return R"({"assetId":"asset-)" + id + R"(","originalHash":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",)"
         R"("files":[{"type":"original","url":"http://127.0.0.1:8990/files/asset-)" + id +
         R"("}],"uploadDate":"2024-05-01T12:34:56.789Z","currentVersion":1,"filepath":")" + filepath +
         R"(","tags":[]})";
}

std::string projectJson(int index, const std::string& name) {
  return R"({"projectId":"project-)" + std::to_string(index) + R"(","name":")" + name +
         R"(","lastUpdateDate":"2024-05-01T12:34:56.789Z","tags":[],"genres":[],"isClosed":false})";
}

// A list of `count` ordinary items, one of which (the second) is named `longName` when there is one.
std::string listBody(const char* key, const std::function<std::string(int, const std::string&)>& item, int count,
                     std::size_t longName) {
  std::string body = std::string("{\"") + key + "\":[";
  body.reserve(longName + static_cast<std::size_t>(count) * 300 + 64);
  for (int i = 0; i < count; ++i) {
    if (i > 0) body += ',';
    if (i == 1 && longName > 0) {
      body += item(i, std::string(longName, 'n'));
    } else {
      body += item(i, "Drums/take " + std::to_string(i) + ".wav");
    }
  }
  return body + "]}";
}

// Answers every request on a loopback port with one body, from a child process that built it.
class ListServer {
 public:
  explicit ListServer(const std::function<std::string()>& makeBody) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::system_error(errno, std::generic_category(), "cannot listen on the loopback");
    }
    port_ = ntohs(address.sin_port);
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      const std::string body = makeBody();
      const std::uint64_t size = body.size();
      (void)!::write(ready[1], &size, sizeof(size));
      serve(listener, body);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(listener);
    if (::read(ready[0], &bodySize_, sizeof(bodySize_)) != sizeof(bodySize_)) {
      throw std::runtime_error("the list server built no body");
    }
    ::close(ready[0]);
  }
  ~ListServer() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ListServer(const ListServer&) = delete;
  ListServer& operator=(const ListServer&) = delete;

  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::uint64_t bodySize() const { return bodySize_; }

 private:
  static void serve(int listener, const std::string& body) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    for (;;) {
      const int connection = ::accept(listener, nullptr, nullptr);
      if (connection < 0) continue;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const auto read = ::read(connection, buffer, sizeof(buffer));
        if (read <= 0) break;
        request.append(buffer, static_cast<std::size_t>(read));
      }
      for (const std::string* part : {&head, &body}) {
        for (std::size_t sent = 0; sent < part->size();) {
          const auto written = ::write(connection, part->data() + sent, part->size() - sent);
          if (written <= 0) break;
          sent += static_cast<std::size_t>(written);
        }
      }
      ::close(connection);
    }
  }

  pid_t pid_ = -1;
  int port_ = 0;
  std::uint64_t bodySize_ = 0;
};

enum class ListKind { assets, projects };

void measureList(benchmark::State& state, ListKind kind, int count, std::size_t longName) {
  LogOutput::shared().setBackend(std::make_shared<DiscardingLog>());
  const ListServer server([&] {
    return kind == ListKind::assets ? listBody("assets", assetJson, count, longName)
                                    : listBody("projects", projectJson, count, longName);
  });
  EnvironmentBasedConfig config = EnvironmentBasedConfig::current();
  config.apiBaseUrl = server.baseUrl();
  BenchAccess access;
  platform::http::CurlHttpClient http;
  const Api::RequestCore api(config, access, http);
  std::int64_t growthKib = 0;
  std::size_t items = 0;
  std::size_t refused = 0;
  for (auto _ : state) {
    state.PauseTiming();
    resetPeakResident();
    const std::int64_t before = peakResidentKib();
    state.ResumeTiming();
    if (kind == ListKind::assets) {
      const auto list = Api::Assets::list(api);
      items = list.assets.size();
      refused = list.refused.size();
      // Measured while the models are held, as the caller holds them.
      growthKib = std::max(growthKib, peakResidentKib() - before);
    } else {
      const auto list = Api::Projects::list(api);
      items = list.projects.size();
      refused = list.refused.size();
      growthKib = std::max(growthKib, peakResidentKib() - before);
    }
  }
  const double bodyMiB = static_cast<double>(server.bodySize()) / (1024.0 * 1024.0);
  state.counters["answer_MiB"] = bodyMiB;
  state.counters["peak_growth_MiB"] = static_cast<double>(growthKib) / 1024.0;
  state.counters["peak_over_answer"] = static_cast<double>(growthKib) / 1024.0 / bodyMiB;
  state.counters["items"] = static_cast<double>(items);
  state.counters["refused"] = static_cast<double>(refused);
}

void BM_assetListWithA240MBName(benchmark::State& state) { measureList(state, ListKind::assets, 4, kLongName); }
void BM_assetListOfManyAssets(benchmark::State& state) { measureList(state, ListKind::assets, kManyItems, 0); }
void BM_projectListWithA240MBName(benchmark::State& state) { measureList(state, ListKind::projects, 4, kLongName); }
void BM_projectListOfManyProjects(benchmark::State& state) { measureList(state, ListKind::projects, kManyItems, 0); }

BENCHMARK(BM_assetListWithA240MBName)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_assetListOfManyAssets)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_projectListWithA240MBName)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_projectListOfManyProjects)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tessary::bench
