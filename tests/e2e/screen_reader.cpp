#include "tests/e2e/screen_reader.h"

#include <gio/gio.h>

#include <stdexcept>
#include <utility>

namespace tessary::e2e {
namespace {

constexpr int kCallTimeoutMs = 10000;
// ATSPI_STATE_SHOWING: the element and its window are shown.
constexpr guint32 kShowingState = 1u << 25;

using Reply = std::unique_ptr<GVariant, decltype(&g_variant_unref)>;

// An accessible element: the bus name of its application and its object path.
struct Element {
  std::string bus;
  std::string path;
};

Reply call(GDBusConnection* connection, const std::string& destination, const std::string& path,
           const char* interface, const char* method, GVariant* parameters, const char* replyType) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(connection, destination.c_str(), path.c_str(), interface, method,
                                                parameters, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                                                kCallTimeoutMs, nullptr, &error);
  if (reply == nullptr) {
    const std::string message = error ? error->message : "no answer";
    g_clear_error(&error);
    throw std::runtime_error(std::string(interface) + "." + method + " of " + destination + " " + path + ": " +
                             message);
  }
  return Reply(reply, &g_variant_unref);
}

std::vector<Element> children(GDBusConnection* connection, const Element& element) {
  const auto reply = call(connection, element.bus, element.path, "org.a11y.atspi.Accessible", "GetChildren", nullptr,
                          "(a(so))");
  std::vector<Element> found;
  GVariantIter* iterator = nullptr;
  g_variant_get(reply.get(), "(a(so))", &iterator);
  const gchar* bus = nullptr;
  const gchar* path = nullptr;
  while (g_variant_iter_loop(iterator, "(&s&o)", &bus, &path)) found.push_back({bus, path});
  g_variant_iter_free(iterator);
  return found;
}

std::string name(GDBusConnection* connection, const Element& element) {
  const auto reply = call(connection, element.bus, element.path, "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", "org.a11y.atspi.Accessible", "Name"), "(v)");
  GVariant* value = nullptr;
  g_variant_get(reply.get(), "(v)", &value);
  std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "";
  g_variant_unref(value);
  return text;
}

bool showing(GDBusConnection* connection, const Element& element) {
  const auto reply =
      call(connection, element.bus, element.path, "org.a11y.atspi.Accessible", "GetState", nullptr, "(au)");
  GVariantIter* iterator = nullptr;
  g_variant_get(reply.get(), "(au)", &iterator);
  guint32 first = 0;
  const bool any = g_variant_iter_next(iterator, "u", &first);
  g_variant_iter_free(iterator);
  return any && (first & kShowingState) != 0;
}

void readShowing(GDBusConnection* connection, const Element& element, std::vector<std::string>& texts) {
  if (!showing(connection, element)) return;
  if (auto text = name(connection, element); !text.empty()) texts.push_back(std::move(text));
  for (const auto& child : children(connection, element)) readShowing(connection, child, texts);
}

}  // namespace

struct ScreenReader::Bus {
  ~Bus() {
    if (connection != nullptr) g_object_unref(connection);
  }
  GDBusConnection* connection = nullptr;
};

ScreenReader::ScreenReader() : bus_(std::make_unique<Bus>()) {
  GError* error = nullptr;
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (session == nullptr) {
    const std::string message = error ? error->message : "no session bus";
    g_clear_error(&error);
    throw std::runtime_error("no session bus: " + message);
  }
  std::string address;
  try {
    call(session, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
         g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), "()");
    const auto reply = call(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, "(s)");
    const gchar* text = nullptr;
    g_variant_get(reply.get(), "(&s)", &text);
    address = text;
  } catch (...) {
    g_object_unref(session);
    throw;
  }
  g_object_unref(session);
  bus_->connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (bus_->connection == nullptr) {
    const std::string message = error ? error->message : "no connection";
    g_clear_error(&error);
    throw std::runtime_error("could not connect to the accessibility bus " + address + ": " + message);
  }
}

ScreenReader::~ScreenReader() = default;

std::vector<std::string> ScreenReader::texts(const std::string& title) {
  std::vector<std::string> found;
  const Element desktop{"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"};
  for (const auto& application : children(bus_->connection, desktop)) {
    std::vector<Element> windows;
    try {
      windows = children(bus_->connection, application);
    } catch (const std::runtime_error&) {
      // An application that left the bus meanwhile.
      continue;
    }
    for (const auto& window : windows) {
      if (name(bus_->connection, window) == title) readShowing(bus_->connection, window, found);
    }
  }
  return found;
}

}  // namespace tessary::e2e
