#include "tests/e2e/x_window_log.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace tessary::e2e {
namespace {

template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPointer<Reply> owned(Reply* reply) {
  return ReplyPointer<Reply>(reply, &std::free);
}

}  // namespace

std::string describe(const XWindowEvent& event) {
  const std::string window = std::to_string(event.window);
  switch (event.kind) {
    case XWindowEvent::Kind::created:
      return "window " + window + " created on top";
    case XWindowEvent::Kind::configured:
      return "window " + window + (event.above ? " configured above " + std::to_string(event.above)
                                               : std::string(" configured at the bottom"));
    case XWindowEvent::Kind::mapped:
      return "window " + window + " mapped";
    case XWindowEvent::Kind::unmapped:
      return "window " + window + " unmapped";
    case XWindowEvent::Kind::destroyed:
      return "window " + window + " destroyed";
    case XWindowEvent::Kind::reparented:
      return "window " + window + (event.above ? " reparented into the root window" : " reparented away");
    case XWindowEvent::Kind::circulated:
      return "window " + window + (event.above ? " circulated to the top" : " circulated to the bottom");
  }
  return "window " + window;
}

XWindowLog::XWindowLog() {
  connection_ = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection_)) {
    xcb_disconnect(connection_);
    throw std::runtime_error("could not connect to the X display");
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  // Held while the listening starts and the children are read, so that no change falls between the
  // two: each is either in the first stack or among the events.
  xcb_grab_server(connection_);
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  const auto selected = xcb_change_window_attributes_checked(connection_, root, XCB_CW_EVENT_MASK, &mask);
  const auto tree = owned(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), nullptr));
  if (tree) {
    const auto* children = xcb_query_tree_children(tree.get());
    initialStack_.assign(children, children + xcb_query_tree_children_length(tree.get()));
    for (const auto window : initialStack_) {
      const auto attributes = owned(
          xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr));
      if (attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED) initiallyMapped_.insert(window);
    }
  }
  xcb_ungrab_server(connection_);
  xcb_flush(connection_);
  const auto refused = owned(xcb_request_check(connection_, selected));
  if (refused || !tree) {
    xcb_disconnect(connection_);
    throw std::runtime_error("could not listen to the X display's top-level windows");
  }
}

XWindowLog::~XWindowLog() { xcb_disconnect(connection_); }

void XWindowLog::readPending() {
  while (auto* raw = xcb_poll_for_event(connection_)) {
    const auto event = owned(raw);
    // A sent event (the flag 0x80) is another client's word, not the server's record.
    if (event->response_type & 0x80) continue;
    switch (event->response_type) {
      case XCB_CREATE_NOTIFY: {
        const auto* created = reinterpret_cast<const xcb_create_notify_event_t*>(event.get());
        events_.push_back({XWindowEvent::Kind::created, created->window});
        break;
      }
      case XCB_CONFIGURE_NOTIFY: {
        const auto* configured = reinterpret_cast<const xcb_configure_notify_event_t*>(event.get());
        events_.push_back({XWindowEvent::Kind::configured, configured->window, configured->above_sibling});
        break;
      }
      case XCB_MAP_NOTIFY:
        events_.push_back(
            {XWindowEvent::Kind::mapped, reinterpret_cast<const xcb_map_notify_event_t*>(event.get())->window});
        break;
      case XCB_UNMAP_NOTIFY:
        events_.push_back(
            {XWindowEvent::Kind::unmapped, reinterpret_cast<const xcb_unmap_notify_event_t*>(event.get())->window});
        break;
      case XCB_DESTROY_NOTIFY:
        events_.push_back({XWindowEvent::Kind::destroyed,
                           reinterpret_cast<const xcb_destroy_notify_event_t*>(event.get())->window});
        break;
      case XCB_REPARENT_NOTIFY: {
        const auto* reparented = reinterpret_cast<const xcb_reparent_notify_event_t*>(event.get());
        events_.push_back({XWindowEvent::Kind::reparented, reparented->window,
                           reparented->parent == reparented->event ? 1u : 0u});
        break;
      }
      case XCB_CIRCULATE_NOTIFY: {
        const auto* circulated = reinterpret_cast<const xcb_circulate_notify_event_t*>(event.get());
        events_.push_back({XWindowEvent::Kind::circulated, circulated->window,
                           circulated->place == XCB_PLACE_ON_TOP ? 1u : 0u});
        break;
      }
      default:
        break;
    }
  }
}

const std::vector<XWindowEvent>& XWindowLog::events() {
  // The server answers after it sent every event of what it did before: with the answer read,
  // those events are read too.
  owned(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  readPending();
  return events_;
}

bool XWindowLog::waitFor(const std::function<bool(const std::vector<XWindowEvent>&)>& condition,
                         std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (true) {
    readPending();
    if (condition(events_)) return true;
    if (xcb_connection_has_error(connection_)) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd socket{xcb_get_file_descriptor(connection_), POLLIN, 0};
    ::poll(&socket, 1, static_cast<int>(left.count()));
  }
}

}  // namespace tessary::e2e
