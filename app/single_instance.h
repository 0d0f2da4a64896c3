#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QLocalServer;

namespace tessary::app {

// One running app per user. The running app listens on a local socket in the user's runtime folder
// (only its owner can enter it); a second start hands its request over and exits. Each request is
// a few lines ended by an empty line: "show" (open the main window) or "open <url>" (a sign-in
// callback URL); the instance answers "ok" once it took them. A connection from another user's process is closed unread.
namespace instance_messages {
inline constexpr const char* kShow = "show";
inline constexpr const char* kOpenPrefix = "open ";
}  // namespace instance_messages

// The socket's path: "<runtime folder>/<bundle id>.instance". The runtime folder is
// $XDG_RUNTIME_DIR when it is a folder of this user that nobody else may enter, else a folder of
// that kind made in the temporary folder. Empty when neither can be had.
std::filesystem::path instanceSocketPath(const std::string& bundleId);

enum class ForwardResult {
  // No instance listens.
  noInstance,
  // The running instance took the request.
  delivered,
  // Something listens but did not take it (another user's socket, or it failed).
  refused,
};

// Hands `lines` to the running instance. Uses system calls only, so that it can run before the
// application object exists and in a freshly forked child.
ForwardResult forwardToRunningInstance(const std::filesystem::path& socket, const std::vector<std::string>& lines);

// The running instance's side.
class InstanceServer final : public QObject {
  Q_OBJECT

 public:
  // Called with each line a same-user process sent, on the main thread.
  using Handler = std::function<void(const std::string& line)>;

  InstanceServer(std::filesystem::path socket, Handler handler, QObject* parent = nullptr);
  ~InstanceServer() override;

  // Starts listening, replacing a socket file that nobody listens on any more. False when it cannot.
  bool listen();

 private:
  void accept();

  std::filesystem::path socket_;
  Handler handler_;
  QLocalServer* server_;
};

}  // namespace tessary::app
