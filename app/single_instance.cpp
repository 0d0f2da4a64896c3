#include "app/single_instance.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/private_folders.h"

namespace tessary::app {
namespace {

namespace fs = std::filesystem;

// A request is a few short lines; anything longer is not from a Tessary process.
constexpr qint64 kMaxRequestBytes = 64 * 1024;
constexpr int kAnswerTimeoutMs = 10000;

// The user's cache folder: $XDG_CACHE_HOME when it is an absolute path, else ~/.cache; empty
// without either.
fs::path userCacheFolder() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache == '/') return cache;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') return fs::path(home) / ".cache";
  return {};
}

// Makes `folder` with mode 0700 when nothing is there; what is there already stays as it is.
void makeFolderWhenMissing(const fs::path& folder) {
  // mkdir's mode goes through the umask, which may take the owner's own rights.
  if (::mkdir(folder.c_str(), 0700) == 0) ::chmod(folder.c_str(), 0700);
}

bool peerIsThisUser(int descriptor) {
  struct ucred peer {};
  socklen_t length = sizeof(peer);
  return ::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
}

}  // namespace

fs::path instanceSocketPath(const std::string& bundleId) {
  const auto socketIn = [&bundleId](const fs::path& folder) { return folder / (bundleId + ".instance"); };
  std::string reasons;
  const auto passOver = [&reasons](const std::string& why) { reasons += (reasons.empty() ? "" : "; ") + why; };
  // Whether the socket can lie in `folder`; says why not when it cannot.
  const auto usable = [&](const fs::path& folder, const std::string& name) {
    if (const auto why = whyNotPrivateFolder(folder)) {
      passOver(name + " " + *why);
      return false;
    }
    if (socketIn(folder).native().size() >= sizeof(sockaddr_un::sun_path)) {
      passOver(name + " is too long a path for a socket");
      return false;
    }
    return true;
  };

  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime == nullptr || *runtime == '\0') {
    passOver("$XDG_RUNTIME_DIR is not set");
  } else if (*runtime != '/') {
    passOver("$XDG_RUNTIME_DIR (" + std::string(runtime) + ") is not an absolute path");
  } else if (usable(runtime, "$XDG_RUNTIME_DIR (" + std::string(runtime) + ")")) {
    return socketIn(runtime);
  }

  const auto temporary = temporaryFolder() / ("tessary-runtime-" + std::to_string(::getuid()));
  makeFolderWhenMissing(temporary);
  if (usable(temporary, temporary.string())) return socketIn(temporary);

  // A folder that only this user can make: nobody else can take its name first.
  if (const auto cache = userCacheFolder(); cache.empty()) {
    passOver("neither $XDG_CACHE_HOME nor $HOME is set");
  } else {
    std::error_code ignored;
    fs::create_directories(cache, ignored);
    const auto folder = cache / "tessary-runtime";
    makeFolderWhenMissing(folder);
    if (usable(folder, folder.string())) return socketIn(folder);
  }
  throw InstanceFolderError("no folder of this user's alone for the instance socket: " + reasons);
}

ForwardResult forwardToRunningInstance(const fs::path& socketPath, const std::vector<std::string>& lines) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const auto& pathText = socketPath.native();
  if (pathText.empty() || pathText.size() >= sizeof(address.sun_path)) return ForwardResult::noInstance;
  std::memcpy(address.sun_path, pathText.c_str(), pathText.size() + 1);

  const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) return ForwardResult::noInstance;
  if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(descriptor);
    return ForwardResult::noInstance;
  }
  // The lines, then an empty line that ends the request.
  std::string request;
  for (const auto& line : lines) request += line + "\n";
  request += "\n";
  std::size_t sent = 0;
  while (sent < request.size()) {
    const auto written = ::send(descriptor, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      ::close(descriptor);
      return ForwardResult::refused;
    }
    sent += static_cast<std::size_t>(written);
  }

  std::string answer;
  char buffer[16];
  while (answer.size() < 3) {
    pollfd readable{descriptor, POLLIN, 0};
    const int ready = ::poll(&readable, 1, kAnswerTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const auto received = ::recv(descriptor, buffer, sizeof(buffer), 0);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(received));
  }
  ::close(descriptor);
  return answer.starts_with("ok\n") ? ForwardResult::delivered : ForwardResult::refused;
}

InstanceServer::InstanceServer(fs::path socket, Handler handler, QObject* parent)
    : QObject(parent), socket_(std::move(socket)), handler_(std::move(handler)), server_(new QLocalServer(this)) {
  connect(server_, &QLocalServer::newConnection, this, &InstanceServer::accept);
}

InstanceServer::~InstanceServer() { server_->close(); }

bool InstanceServer::listen() {
  if (socket_.empty()) return false;
  const auto name = QString::fromStdString(socket_.string());
  if (server_->listen(name)) return true;
  // A socket file left by an instance that ended without removing it: nobody answers on it.
  if (forwardToRunningInstance(socket_, {}) != ForwardResult::noInstance) return false;
  QLocalServer::removeServer(name);
  return server_->listen(name);
}

void InstanceServer::accept() {
  while (auto* connection = server_->nextPendingConnection()) {
    connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    if (!peerIsThisUser(static_cast<int>(connection->socketDescriptor()))) {
      connection->abort();
      continue;
    }
    auto received = std::make_shared<QByteArray>();
    const auto read = [this, connection, received] {
      received->append(connection->readAll());
      if (received->size() > kMaxRequestBytes) {
        connection->abort();
        return;
      }
      // A request ends with an empty line.
      if (!(received->endsWith("\n\n") || *received == "\n")) return;
      for (const auto& line : received->chopped(1).split('\n')) {
        if (!line.isEmpty()) handler_(line.toStdString());
      }
      received->clear();
      connection->write("ok\n");
      connection->disconnectFromServer();
    };
    connect(connection, &QLocalSocket::readyRead, this, read);
    read();
  }
}

}  // namespace tessary::app
