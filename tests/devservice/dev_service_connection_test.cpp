// How the devservice treats the connections it accepts: kept open for many requests, and answers
// sent at once rather than held back to be merged with later writes.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "tests/support/wait_for.h"
#include "tools/devservice/dev_service.h"

namespace tessary::devservice::test {
namespace {

// A client socket connected to 127.0.0.1:`port`, closed at the end.
class Connection {
 public:
  explicit Connection(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const timeval timeout{static_cast<time_t>(tessary::test::kGenerousTimeout.count()), 0};
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~Connection() { ::close(socket_); }

  bool connected() const { return connected_; }
  int localPort() const { return portOf(socket_, &getsockname); }

  bool send(const std::string& text) const {
    return ::send(socket_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }

  // One answer with a Content-Length; nullopt when the server closed the connection first.
  std::optional<std::string> readAnswer() {
    while (true) {
      const auto headEnd = pending_.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        const auto lengthAt = pending_.find("Content-Length: ");
        const std::size_t length = lengthAt < headEnd ? std::stoul(pending_.substr(lengthAt + 16)) : 0;
        if (pending_.size() >= headEnd + 4 + length) {
          std::string answer = pending_.substr(0, headEnd + 4 + length);
          pending_.erase(0, answer.size());
          return answer;
        }
      }
      char buffer[4096];
      const ssize_t read = ::recv(socket_, buffer, sizeof buffer, 0);
      if (read <= 0) return std::nullopt;
      pending_.append(buffer, static_cast<std::size_t>(read));
    }
  }

  using NameOf = int (*)(int, sockaddr*, socklen_t*);
  static int portOf(int socket, NameOf nameOf) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (nameOf(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET)
      return -1;
    return ntohs(address.sin_port);
  }

 private:
  int socket_;
  bool connected_ = false;
  std::string pending_;
};

// The service's end of the connection from `clientPort`, found among this process's descriptors
// (the service runs in it); -1 until the service has accepted it.
int acceptedSocketFor(int servicePort, int clientPort) {
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return -1;
  int found = -1;
  while (const dirent* entry = ::readdir(folder)) {
    const int descriptor = std::atoi(entry->d_name);
    if (descriptor <= 2) continue;
    if (Connection::portOf(descriptor, &getsockname) == servicePort &&
        Connection::portOf(descriptor, &getpeername) == clientPort) {
      found = descriptor;
      break;
    }
  }
  ::closedir(folder);
  return found;
}

class DevServiceConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { service.start(); }
  DevService service;
};

// A kept connection with Nagle's algorithm on would hold a small answer back until the client's
// delayed acknowledgement of the previous one.
TEST_F(DevServiceConnectionTest, AcceptedConnectionsSendSmallWritesAtOnce) {
  Connection connection(service.port());
  ASSERT_TRUE(connection.connected());
  int accepted = -1;
  ASSERT_TRUE(tessary::test::waitFor([&] {
    accepted = acceptedSocketFor(service.port(), connection.localPort());
    return accepted >= 0;
  }));
  int noDelay = 0;
  socklen_t length = sizeof noDelay;
  ASSERT_EQ(getsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
  EXPECT_NE(noDelay, 0);
}

TEST_F(DevServiceConnectionTest, OneConnectionServesManyRequestsInARow) {
  Connection connection(service.port());
  ASSERT_TRUE(connection.connected());
  for (int index = 0; index < 50; ++index) {
    SCOPED_TRACE(index);
    ASSERT_TRUE(connection.send("GET /native-support/macos HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const auto answer = connection.readAnswer();
    ASSERT_TRUE(answer.has_value()) << "the service closed the connection";
    EXPECT_EQ(answer->substr(0, 12), "HTTP/1.1 200");
  }
}

}  // namespace
}  // namespace tessary::devservice::test
