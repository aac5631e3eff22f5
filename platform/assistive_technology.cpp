/*
 * Decides whether assistive technology is active by asking the accessibility bus service for its
 * status properties over the session D-Bus. sessionBusAddress finds that bus from the environment
 * or from the bus socket under the runtime directory. readAccessibilityStatus opens a private
 * connection, greets the bus with Hello and sends Properties.GetAll, with both calls sharing one
 * deadline, then reads the booleans from the reply. assistiveTechnologyActive combines an
 * environment override with either property being true. Unique pointers with custom deleters
 * release the connection and messages on every return path.
 */
#include "platform/assistive_technology.h"

#include <dbus/dbus.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QtGlobal>
#include <chrono>
#include <cstring>
#include <memory>

namespace marovia {
namespace {

constexpr const char* kService = "org.a11y.Bus";
constexpr const char* kPath = "/org/a11y/bus";
constexpr const char* kStatusInterface = "org.a11y.Status";

// A private connection is closed before its last reference is dropped, as libdbus requires of
// private connections.
struct ConnectionCloser {
  void operator()(DBusConnection* c) const {
    dbus_connection_close(c);
    dbus_connection_unref(c);
  }
};
struct MessageUnref {
  void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// Owns a DBusError: initialised on construction and freed on destruction, so error text set by a
// failed call is released; copying is deleted so it is freed only once.
class Error {
 public:
  Error() { dbus_error_init(&m_error); }
  ~Error() { dbus_error_free(&m_error); }
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  DBusError* get() { return &m_error; }

 private:
  DBusError m_error;
};

using Clock = std::chrono::steady_clock;

// The call's reply, or null on an error or once the deadline has passed.
Message call(DBusConnection* connection, DBusMessage* request, Clock::time_point deadline) {
  // The time left is recomputed for each call. With a 500 ms timeout and a Hello that takes 120
  // ms, GetAll waits about 380 ms; once nothing is left, nothing is sent.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return nullptr;
  Error error;
  return Message(dbus_connection_send_with_reply_and_block(connection, request, int(left), error.get()));
}

// The boolean in a variant, if it holds one.
std::optional<bool> variantBool(DBusMessageIter* variant) {
  DBusMessageIter inner;
  dbus_message_iter_recurse(variant, &inner);
  if (dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_BOOLEAN) return std::nullopt;
  dbus_bool_t value = FALSE;
  dbus_message_iter_get_basic(&inner, &value);
  return value != FALSE;
}

// GetAll's reply, a{sv}: the two properties (one missing counts as false).
std::optional<AccessibilityStatus> parseStatus(DBusMessage* reply) {
  DBusMessageIter top;
  if (!dbus_message_iter_init(reply, &top) || dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_ARRAY)
    return std::nullopt;
  AccessibilityStatus status;
  DBusMessageIter entries;
  dbus_message_iter_recurse(&top, &entries);
  // The loop ends at the first element that is not a dict entry, which includes the end of the
  // array.
  for (; dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&entries)) {
    DBusMessageIter entry;
    dbus_message_iter_recurse(&entries, &entry);
    if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
    const char* name = nullptr;
    dbus_message_iter_get_basic(&entry, &name);
    if (!dbus_message_iter_next(&entry) || dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT)
      continue;
    const std::optional<bool> value = variantBool(&entry);
    if (!value) continue;
    // Unknown names are ignored; if a name appears twice, its last boolean value wins.
    if (std::strcmp(name, "IsEnabled") == 0) status.isEnabled = *value;
    if (std::strcmp(name, "ScreenReaderEnabled") == 0) status.screenReaderEnabled = *value;
  }
  return status;
}

}  // namespace

std::optional<AccessibilityStatus> readAccessibilityStatus(const std::string& busAddress, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  Error error;
  // Private: Qt's shared connection to the same bus is opened later and is not this one.
  const Connection connection(dbus_connection_open_private(busAddress.c_str(), error.get()));
  if (!connection) return std::nullopt;
  // The bus's greeting by hand: dbus_bus_register would wait for it up to 25 s.
  const Message hello(
      dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"));
  // Only whether Hello got a reply matters; the reply itself is discarded.
  if (!hello || !call(connection.get(), hello.get(), deadline)) return std::nullopt;

  const Message getAll(dbus_message_new_method_call(kService, kPath, DBUS_INTERFACE_PROPERTIES, "GetAll"));
  if (!getAll) return std::nullopt;
  const char* interface = kStatusInterface;
  if (!dbus_message_append_args(getAll.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID))
    return std::nullopt;
  // Without auto-start the bus does not launch the service to answer; a missing service yields an
  // error, so the result is nullopt.
  dbus_message_set_auto_start(getAll.get(), FALSE);
  const Message reply = call(connection.get(), getAll.get(), deadline);
  if (!reply) return std::nullopt;
  return parseStatus(reply.get());
}

std::optional<std::string> sessionBusAddress() {
  const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  // A set address is returned as is, with no check that the bus is there.
  if (!address.isEmpty()) return address.toStdString();
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (runtime.isEmpty()) return std::nullopt;
  const std::string socket = runtime.toStdString() + "/bus";
  struct stat info = {};
  // Only an existing socket at $XDG_RUNTIME_DIR/bus counts as a session bus.
  if (stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return std::nullopt;
  // The path as the address syntax wants it: every byte outside its plain set escaped.
  char* escaped = dbus_address_escape_value(socket.c_str());
  if (escaped == nullptr) return std::nullopt;
  std::string result = std::string("unix:path=") + escaped;
  // The escaped text comes from libdbus, so it is copied and then released with dbus_free.
  dbus_free(escaped);
  return result;
}

bool assistiveTechnologyActive() {
  // Being set at all, even to an empty value, counts as active without asking the bus.
  if (qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON")) return true;
  const std::optional<std::string> bus = sessionBusAddress();
  if (!bus) return false;
  const std::optional<AccessibilityStatus> status =
      readAccessibilityStatus(*bus, kAccessibilityStatusTimeoutMs);
  // No status (no bus, a timeout or a malformed reply) counts as inactive.
  return status && (status->isEnabled || status->screenReaderEnabled);
}

}  // namespace marovia
