#pragma once

#include <map>
#include <string>

namespace tessary::devservice::test {

// An HTTP answer exactly as the server sent it, read until it closed the connection.
struct RawAnswer {
  int status = 0;
  // Header names in lower case.
  std::map<std::string, std::string> headers;
  std::string body;
};

// Sends `request` (the full request text) to 127.0.0.1:`port` and reads until the server closes.
// The request should carry "Connection: close". Fails the test on a socket error or a stall.
RawAnswer rawExchange(int port, const std::string& request);

// Two requests over one connection: the answer to the first, and every byte the server sent after
// it until it closed the connection.
struct KeptConnectionExchange {
  RawAnswer first;
  std::string afterFirst;
};

// Sends `first`, reads its answer (which must announce its length), then sends `second` over the
// same connection and reads until the server closes. `second` should carry "Connection: close".
KeptConnectionExchange rawExchangeOnKeptConnection(int port, const std::string& first, const std::string& second);

// Sends `request` and ends the connection's sending side, as a client that breaks off mid-request,
// then reads until the server closes: the request has then been handled.
void sendAndHangUp(int port, const std::string& request);

// A GET of `target` with "Connection: close" and nothing else.
RawAnswer rawGet(int port, const std::string& target);

}  // namespace tessary::devservice::test
