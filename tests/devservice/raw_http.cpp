#include "tests/devservice/raw_http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "tests/support/wait_for.h"

namespace tessary::devservice::test {
namespace {

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

RawAnswer parse(const std::string& bytes) {
  RawAnswer answer;
  const auto headEnd = bytes.find("\r\n\r\n");
  if (headEnd == std::string::npos) {
    ADD_FAILURE() << "no complete head in: " << bytes;
    return answer;
  }
  const std::string head = bytes.substr(0, headEnd);
  answer.body = bytes.substr(headEnd + 4);
  std::size_t lineStart = head.find("\r\n");
  answer.status = std::stoi(head.substr(head.find(' ') + 1, 3));
  while (lineStart != std::string::npos) {
    lineStart += 2;
    const auto lineEnd = head.find("\r\n", lineStart);
    const std::string line = head.substr(lineStart, lineEnd - lineStart);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      answer.headers[lowerCase(line.substr(0, colon))] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    lineStart = lineEnd;
  }
  return answer;
}

}  // namespace

namespace {

// A socket connected to 127.0.0.1:`port` with the request sent, or -1 after failing the test. A
// stalled server fails the test instead of hanging it.
int connectAndSend(int port, const std::string& request) {
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0) {
    ADD_FAILURE() << "socket failed";
    return -1;
  }
  timeval timeout{static_cast<time_t>(tessary::test::kGenerousTimeout.count()), 0};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      send(sock, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ADD_FAILURE() << "could not send to port " << port;
    close(sock);
    return -1;
  }
  return sock;
}

// Everything the server sends until it closes the connection.
std::string receiveUntilClosed(int sock) {
  std::string received;
  char buffer[4096];
  while (true) {
    const ssize_t count = recv(sock, buffer, sizeof buffer, 0);
    if (count < 0) ADD_FAILURE() << "the server neither answered nor closed";
    if (count <= 0) break;
    received.append(buffer, static_cast<std::size_t>(count));
  }
  return received;
}

}  // namespace

RawAnswer rawExchange(int port, const std::string& request) {
  const int sock = connectAndSend(port, request);
  if (sock < 0) return {};
  const std::string received = receiveUntilClosed(sock);
  close(sock);
  return parse(received);
}

KeptConnectionExchange rawExchangeOnKeptConnection(int port, const std::string& first, const std::string& second) {
  const int sock = connectAndSend(port, first);
  if (sock < 0) return {};
  std::string received;
  char buffer[4096];
  // Until the head is in and the body it announces.
  const auto complete = [&] {
    const auto headEnd = received.find("\r\n\r\n");
    if (headEnd == std::string::npos) return false;
    const auto length = parse(received.substr(0, headEnd + 4)).headers;
    const auto found = length.find("content-length");
    return found != length.end() && received.size() >= headEnd + 4 + std::stoul(found->second);
  };
  while (!complete()) {
    const ssize_t count = recv(sock, buffer, sizeof buffer, 0);
    if (count <= 0) {
      ADD_FAILURE() << "the first answer did not come whole: " << received;
      close(sock);
      return {};
    }
    received.append(buffer, static_cast<std::size_t>(count));
  }
  if (send(sock, second.data(), second.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(second.size())) {
    ADD_FAILURE() << "could not send the second request";
  }
  const std::string after = receiveUntilClosed(sock);
  close(sock);
  return {parse(received), after};
}

void sendAndHangUp(int port, const std::string& request) {
  const int sock = connectAndSend(port, request);
  if (sock < 0) return;
  shutdown(sock, SHUT_WR);
  receiveUntilClosed(sock);
  close(sock);
}

RawAnswer rawGet(int port, const std::string& target) {
  return rawExchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

}  // namespace tessary::devservice::test
