#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <stdexcept>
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

// Why there is no folder for the instance socket, naming each folder tried and what was wrong
// with it.
class InstanceFolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The socket's path: "<folder>/<bundle id>.instance" in the first of these folders that only this
// user may enter (a real folder of this user's, mode 0700): $XDG_RUNTIME_DIR; "tessary-runtime-<uid>"
// in the temporary folder; "tessary-runtime" in the user's cache folder ($XDG_CACHE_HOME, else
// ~/.cache). The last two are made when missing. One that another user made first, a link in its
// place or a folder that others may enter is passed over, so another local user cannot keep the
// app from starting; and every start of this user's takes the same folder, so a second start finds
// the first. Throws InstanceFolderError when none will do.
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
