#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace tessary::e2e {

// What the X server did to one of the root window's children: a top-level window, as long as no
// window manager reparents it into a frame.
struct XWindowEvent {
  enum class Kind { created, configured, mapped, unmapped, destroyed, reparented, circulated };
  Kind kind;
  std::uint32_t window;
  // configured: the sibling it now lies directly above, 0 at the bottom. circulated: 1 on top, 0 at
  // the bottom.
  std::uint32_t above = 0;
};

std::string describe(const XWindowEvent& event);

// Another client on the test's X display that listens to the root window's children
// (SubstructureNotify) from its construction on: every window the app makes, maps, restacks, unmaps
// and destroys afterwards is reported to it in the order the server carried the requests out, so
// the whole stacking history can be replayed afterwards, with no moment missed between two looks.
class XWindowLog {
 public:
  // Connects to $DISPLAY and starts listening; throws std::runtime_error when it cannot.
  XWindowLog();
  ~XWindowLog();
  XWindowLog(const XWindowLog&) = delete;
  XWindowLog& operator=(const XWindowLog&) = delete;

  // The root window's children when the listening began, bottom to top, and those of them mapped.
  const std::vector<std::uint32_t>& initialStack() const { return initialStack_; }
  const std::set<std::uint32_t>& initiallyMapped() const { return initiallyMapped_; }
  // Every event of what the server carried out before it answers a request sent now.
  const std::vector<XWindowEvent>& events();
  // Reads events as they come until `condition` holds for all so far; false when it did not within
  // `bound`.
  bool waitFor(const std::function<bool(const std::vector<XWindowEvent>&)>& condition,
               std::chrono::seconds bound = std::chrono::seconds(60));

 private:
  // Records the events already read from the connection or waiting on its socket.
  void readPending();

  xcb_connection_t* connection_ = nullptr;
  std::vector<std::uint32_t> initialStack_;
  std::set<std::uint32_t> initiallyMapped_;
  std::vector<XWindowEvent> events_;
};

}  // namespace tessary::e2e
