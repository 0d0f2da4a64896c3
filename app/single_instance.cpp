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

namespace tessary::app {
namespace {

namespace fs = std::filesystem;

// A request is a few short lines; anything longer is not from a Tessary process.
constexpr qint64 kMaxRequestBytes = 64 * 1024;
constexpr int kAnswerTimeoutMs = 10000;

// A folder that this user owns and nobody else may enter.
bool isPrivateFolder(const fs::path& folder) {
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
         (info.st_mode & 077) == 0;
}

bool peerIsThisUser(int descriptor) {
  struct ucred peer {};
  socklen_t length = sizeof(peer);
  return ::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
}

}  // namespace

fs::path instanceSocketPath(const std::string& bundleId) {
  fs::path folder;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    folder = runtime;
  }
  if (folder.empty() || !isPrivateFolder(folder)) {
    const char* temporary = std::getenv("TMPDIR");
    folder = fs::path(temporary != nullptr && *temporary == '/' ? temporary : "/tmp") /
             ("tessary-runtime-" + std::to_string(::getuid()));
    ::mkdir(folder.c_str(), 0700);
    if (!isPrivateFolder(folder)) return {};
  }
  return folder / (bundleId + ".instance");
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
