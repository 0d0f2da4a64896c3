#include "tools/devservice/accepted_connections.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace tessary::devservice {
namespace {

int portOf(int socket, int (*nameOf)(int, sockaddr*, socklen_t*)) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (nameOf(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return -1;
}

bool isAccepted(int socket, int localPort) {
  int listening = 1;
  socklen_t length = sizeof listening;
  return ::getsockopt(socket, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening == 0 &&
         portOf(socket, &::getsockname) == localPort;
}

// Calls `visit` with each descriptor of this process (but the standard ones) until it answers true.
template <typename Visit>
void forEachDescriptor(Visit visit) {
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return;
  const int listed = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    const int descriptor = std::atoi(entry->d_name);
    if (descriptor <= 2 || descriptor == listed) continue;
    if (visit(descriptor)) break;
  }
  ::closedir(folder);
}

}  // namespace

void stopReadingAcceptedConnections(int localPort) {
  forEachDescriptor([localPort](int descriptor) {
    // A copy holds on to the socket even if the server thread closes the descriptor meanwhile and
    // its number is reused: what is checked below is what is shut down.
    const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return false;
    if (isAccepted(copy, localPort) && portOf(copy, &::getpeername) >= 0) ::shutdown(copy, SHUT_RD);
    ::close(copy);
    return false;
  });
}

bool closeAcceptedConnection(int localPort, int peerPort) {
  bool closed = false;
  forEachDescriptor([&](int descriptor) {
    if (!isAccepted(descriptor, localPort) || portOf(descriptor, &::getpeername) != peerPort) return false;
    const int empty = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (empty < 0) return true;
    // Replacing the descriptor drops the socket's last reference: the kernel closes the
    // connection, with nothing of the answer sent.
    closed = ::dup3(empty, descriptor, O_CLOEXEC) == descriptor;
    ::close(empty);
    return true;
  });
  return closed;
}

}  // namespace tessary::devservice
