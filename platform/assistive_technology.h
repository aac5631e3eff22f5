#pragma once
// Whether an assistive technology (a screen reader, a magnifier) listens to the
// desktop's applications through AT-SPI. The browser engine needs to know this before
// it starts: it builds the pages' accessibility trees only when told so at start-up
// (browser/engine_flags.h).
//
// The desktop says so on the session bus: the accessibility bus's service (org.a11y.Bus
// at /org/a11y/bus) has the properties IsEnabled and ScreenReaderEnabled of
// org.a11y.Status. Qt reads the same properties to switch its own bridge on, but only
// once the application object exists, and the engine's switch must be set before then.
// So they are read here with libdbus, which Qt's D-Bus module runs on anyway (no library
// more in the process): one private connection, one GetAll, closed again; about a
// millisecond. No process is started: the session bus's address is taken from the
// environment or the runtime directory (never an X11 autolaunch), and the call does
// not ask the bus to start the accessibility service (a service nobody started has no
// listener).
#include <optional>
#include <string>

namespace marovia {

struct AccessibilityStatus {
  bool isEnabled = false;
  bool screenReaderEnabled = false;
  bool operator==(const AccessibilityStatus&) const = default;
};

// The accessibility service's status on the bus at `busAddress`, or nullopt when the
// bus or the service cannot be reached or does not answer within timeoutMs.
std::optional<AccessibilityStatus> readAccessibilityStatus(const std::string& busAddress, int timeoutMs);

// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else the socket "bus" in
// XDG_RUNTIME_DIR if there is one; nullopt otherwise.
std::optional<std::string> sessionBusAddress();

// QT_LINUX_ACCESSIBILITY_ALWAYS_ON is set (Qt's own bridge is then on whatever the
// desktop says), or the session bus's accessibility service says IsEnabled or
// ScreenReaderEnabled. Waits at most kAccessibilityStatusTimeoutMs for the service.
inline constexpr int kAccessibilityStatusTimeoutMs = 250;
bool assistiveTechnologyActive();

}  // namespace marovia
