/*
 * Uses the xcb connection Qt has already opened to read the desktop's docks and work areas and to
 * set window-manager hints on the client's own windows. Every X function fetches that connection
 * first and returns a neutral answer when the application is not on X11. Atoms are interned once,
 * on first use, and shared by all these functions. Readers send all their requests before they
 * collect any reply.
 */
#include "platform/x11_desktop.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace marovia {
namespace {

// Frees xcb replies, which the caller must release with free.
struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Null without a QGuiApplication or when Qt's platform is not xcb; this null is how every function
// here falls back when not on X11.
xcb_connection_t* connection() {
  if (qGuiApp == nullptr) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

// Indices into kAtomNames and into the interned array; kAtomCount sizes both, so a new atom needs
// an entry at the same position in each.
enum Atom : std::size_t {
  kClientList,
  kStrutPartial,
  kStrut,
  kCurrentDesktop,
  kSupportingWmCheck,
  kFrameExtents,
  kRequestFrameExtents,
  kWmState,
  kSkipTaskbar,
  kSkipPager,
  kMotifHints,
  kAllowedActions,
  kMaximizeHorz,
  kMaximizeVert,
  kWmName,
  kUtf8String,
  kActiveWindow,
  kDemandsAttention,
  kAtomCount
};

constexpr std::array<const char*, kAtomCount> kAtomNames{"_NET_CLIENT_LIST",
                                                         "_NET_WM_STRUT_PARTIAL",
                                                         "_NET_WM_STRUT",
                                                         "_NET_CURRENT_DESKTOP",
                                                         "_NET_SUPPORTING_WM_CHECK",
                                                         "_NET_FRAME_EXTENTS",
                                                         "_NET_REQUEST_FRAME_EXTENTS",
                                                         "_NET_WM_STATE",
                                                         "_NET_WM_STATE_SKIP_TASKBAR",
                                                         "_NET_WM_STATE_SKIP_PAGER",
                                                         "_MOTIF_WM_HINTS",
                                                         "_NET_WM_ALLOWED_ACTIONS",
                                                         "_NET_WM_ACTION_MAXIMIZE_HORZ",
                                                         "_NET_WM_ACTION_MAXIMIZE_VERT",
                                                         "_NET_WM_NAME",
                                                         "UTF8_STRING",
                                                         "_NET_ACTIVE_WINDOW",
                                                         "_NET_WM_STATE_DEMANDS_ATTENTION"};

// The atoms, interned once per process (the connection lives as long as the application).
const std::array<xcb_atom_t, kAtomCount>& internedAtoms(xcb_connection_t* c) {
  // All intern requests go out before any reply is awaited, so the whole set costs one round trip;
  // a failed reply leaves XCB_ATOM_NONE in its slot.
  static const std::array<xcb_atom_t, kAtomCount> atoms = [c] {
    std::array<xcb_intern_atom_cookie_t, kAtomCount> cookies{};
    for (std::size_t i = 0; i < kAtomCount; ++i) {
      cookies[i] =
          xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(kAtomNames[i])), kAtomNames[i]);
    }
    std::array<xcb_atom_t, kAtomCount> result{};
    for (std::size_t i = 0; i < kAtomCount; ++i) {
      const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookies[i], nullptr));
      result[i] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
    return result;
  }();
  return atoms;
}

xcb_get_property_cookie_t askProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type, std::uint32_t maxValues) {
  // Reads up to maxValues 32-bit units from offset 0 without deleting the property; a property of
  // another type returns no value.
  return xcb_get_property(c, 0, window, property, type, 0, maxValues);
}

// The 32-bit values of a property reply; empty when it is missing or of another form.
std::vector<std::uint32_t> values32(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
  const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
  // A property that does not exist comes back with format 0, so it also ends here.
  if (!reply || reply->format != 32) return {};
  const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  // The value length is counted in bytes, hence the division by 4.
  const auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / 4;
  return {data, data + count};
}

int toInt(std::uint32_t v) { return static_cast<int>(v); }

std::optional<Strut> strutFrom(const std::vector<std::uint32_t>& partial,
                               const std::vector<std::uint32_t>& full) {
  // _NET_WM_STRUT has no start and end along each edge, so it is widened to cover the whole edge
  // by using this large end.
  constexpr int kWholeEdge = 1 << 30;
  // The partial form wins when both are set; its twelve values are copied in the order they come.
  if (partial.size() >= 12) {
    const auto& p = partial;
    return Strut{toInt(p[0]), toInt(p[1]), toInt(p[2]), toInt(p[3]), toInt(p[4]),  toInt(p[5]),
                 toInt(p[6]), toInt(p[7]), toInt(p[8]), toInt(p[9]), toInt(p[10]), toInt(p[11])};
  }
  if (full.size() >= 4) {
    return Strut{toInt(full[0]),
                 toInt(full[1]),
                 toInt(full[2]),
                 toInt(full[3]),
                 0,
                 kWholeEdge,
                 0,
                 kWholeEdge,
                 0,
                 kWholeEdge,
                 0,
                 kWholeEdge};
  }
  // A window with neither property, or with too few values, reserves no space.
  return std::nullopt;
}

// The name of the property that holds the window manager's per-monitor work areas of a
// desktop (one rectangle per monitor), where it publishes them.
std::string perMonitorProperty(std::uint32_t desktop) { return "_GTK_WORKAREAS_D" + std::to_string(desktop); }

// Sends the window manager a client message about window, as the window-manager
// specification asks: to the root window, with up to five 32-bit values.
void sendToWindowManager(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type,
                         std::array<std::uint32_t, 5> values = {}) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = type;
  std::copy(values.begin(), values.end(), event.data.data32);
  // The substructure masks deliver the message to the window manager, which selects redirect on
  // the root window.
  xcb_send_event(c, 0, rootWindow(c),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  // Flushing sends the request before returning instead of leaving it in xcb's output buffer.
  xcb_flush(c);
}

}  // namespace

// Returns nullopt without X, or when no window manager announces itself through
// _NET_SUPPORTING_WM_CHECK.
std::optional<X11Desktop> readX11Desktop() {
  xcb_connection_t* c = connection();
  if (c == nullptr) return std::nullopt;
  const auto& atoms = internedAtoms(c);
  const xcb_window_t root = rootWindow(c);
  // All three requests are sent before any reply is read, so they share one round trip; at most
  // 4096 clients are listed.
  const auto wmCheck = askProperty(c, root, atoms[kSupportingWmCheck], XCB_ATOM_WINDOW, 1);
  const auto clients = askProperty(c, root, atoms[kClientList], XCB_ATOM_WINDOW, 4096);
  const auto desktop = askProperty(c, root, atoms[kCurrentDesktop], XCB_ATOM_CARDINAL, 1);
  if (values32(c, wmCheck).empty()) {
    // Replies that are never collected must be discarded, or xcb keeps them queued.
    xcb_discard_reply(c, clients.sequence);
    xcb_discard_reply(c, desktop.sequence);
    return std::nullopt;
  }
  const std::vector<std::uint32_t> windows = values32(c, clients);
  const std::vector<std::uint32_t> current = values32(c, desktop);

  // When _NET_CURRENT_DESKTOP is unset, desktop 0 is assumed; desktop 1 would give
  // _GTK_WORKAREAS_D1.
  const std::string workAreasName = perMonitorProperty(current.empty() ? 0 : current.front());
  // only_if_exists is set, so a name the server has never seen returns XCB_ATOM_NONE instead of
  // creating an atom.
  const auto workAreasAtom =
      xcb_intern_atom(c, 1, static_cast<std::uint16_t>(workAreasName.size()), workAreasName.c_str());
  std::vector<std::array<xcb_get_property_cookie_t, 2>> strutCookies;
  strutCookies.reserve(windows.size());
  // Both strut forms of every client are requested before any reply is read, so all windows share
  // one round trip.
  for (const std::uint32_t w : windows) {
    strutCookies.push_back({askProperty(c, w, atoms[kStrutPartial], XCB_ATOM_CARDINAL, 12),
                            askProperty(c, w, atoms[kStrut], XCB_ATOM_CARDINAL, 4)});
  }
  X11Desktop result;
  for (const auto& [partial, full] : strutCookies) {
    if (const auto strut = strutFrom(values32(c, partial), values32(c, full)))
      result.struts.push_back(*strut);
  }
  const Reply<xcb_intern_atom_reply_t> workAreas(xcb_intern_atom_reply(c, workAreasAtom, nullptr));
  if (workAreas && workAreas->atom != XCB_ATOM_NONE) {
    const std::vector<std::uint32_t> v =
        values32(c, askProperty(c, root, workAreas->atom, XCB_ATOM_CARDINAL, 256));
    // Each monitor is four values, x, y, width and height, turned into edges: 0, 32, 1920, 1048
    // gives left 0, top 32, right 1920 and bottom 1080. A trailing partial group is ignored.
    for (std::size_t i = 0; i + 4 <= v.size(); i += 4) {
      const int x = toInt(v[i]), y = toInt(v[i + 1]);
      result.perMonitor.push_back({x, y, x + toInt(v[i + 2]), y + toInt(v[i + 3])});
    }
  }
  return result;
}

// Asks the window manager, in a message with no values, to publish _NET_FRAME_EXTENTS for window;
// the property appears later, if at all, for readFrameExtents to read.
void requestFrameExtents(std::uintptr_t window) {
  xcb_connection_t* c = connection();
  if (c == nullptr) return;
  sendToWindowManager(c, static_cast<xcb_window_t>(window), internedAtoms(c)[kRequestFrameExtents]);
}

std::optional<FrameExtents> readFrameExtents(std::uintptr_t window) {
  xcb_connection_t* c = connection();
  if (c == nullptr) return std::nullopt;
  const std::vector<std::uint32_t> v =
      values32(c, askProperty(c, static_cast<xcb_window_t>(window), internedAtoms(c)[kFrameExtents],
                              XCB_ATOM_CARDINAL, 4));
  // Anything other than exactly four edges counts as not yet known.
  if (v.size() != 4) return std::nullopt;
  return FrameExtents{toInt(v[0]), toInt(v[2]), toInt(v[1]),
                      toInt(v[3])};  // stored as left, right, top, bottom
}

// Adds the skip-taskbar and skip-pager states by rewriting _NET_WM_STATE directly, keeping the
// states already there and never adding one twice.
void skipTaskbarAndPager(std::uintptr_t window) {
  xcb_connection_t* c = connection();
  if (c == nullptr) return;
  const auto& atoms = internedAtoms(c);
  const auto w = static_cast<xcb_window_t>(window);
  // Appended to what is there: Qt adds its own states to this list when it maps the window.
  std::vector<std::uint32_t> states = values32(c, askProperty(c, w, atoms[kWmState], XCB_ATOM_ATOM, 64));
  for (const xcb_atom_t state : {atoms[kSkipTaskbar], atoms[kSkipPager]}) {
    if (std::ranges::find(states, state) == states.end()) states.push_back(state);
  }
  // The merged list replaces the property; only the first 64 states that were read are kept.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atoms[kWmState], XCB_ATOM_ATOM, 32,
                      static_cast<std::uint32_t>(states.size()), states.data());
  xcb_flush(c);
}

// Writes _MOTIF_WM_HINTS with both functions and decorations flagged; resizing and the resize
// handle are included only when resizable is true.
void setBorderResizable(std::uintptr_t window, bool resizable) {
  xcb_connection_t* c = connection();
  if (c == nullptr) return;
  enum : std::uint32_t { kFunctions = 1, kDecorations = 2 };
  enum : std::uint32_t { kResize = 2, kMove = 4, kMinimize = 8, kMaximize = 16, kClose = 32 };
  enum : std::uint32_t {
    kBorder = 2,
    kResizeHandle = 4,
    kTitle = 8,
    kMenu = 16,
    kMinimizeButton = 32,
    kMaximizeButton = 64
  };
  const std::uint32_t resize = resizable ? std::uint32_t{kResize} : 0;
  const std::uint32_t handle = resizable ? std::uint32_t{kResizeHandle} : 0;
  // The five values are flags, functions, decorations, input mode and status; resizable gives
  // functions 62 and decorations 126, otherwise 60 and 122.
  const std::array<std::uint32_t, 5> hints{
      kFunctions | kDecorations, kMove | kMinimize | kMaximize | kClose | resize,
      kBorder | kTitle | kMenu | kMinimizeButton | kMaximizeButton | handle, 0, 0};
  const xcb_atom_t motif = internedAtoms(c)[kMotifHints];
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window), motif, motif, 32,
                      hints.size(), hints.data());
  xcb_flush(c);
}

// True when _NET_WM_ALLOWED_ACTIONS lists both maximize actions, false when either is missing, and
// nullopt when the property is unset or there is no X.
std::optional<bool> maximizeAllowed(std::uintptr_t window) {
  xcb_connection_t* c = connection();
  if (c == nullptr) return std::nullopt;
  const auto& atoms = internedAtoms(c);
  const auto cookie =
      askProperty(c, static_cast<xcb_window_t>(window), atoms[kAllowedActions], XCB_ATOM_ATOM, 64);
  const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
  // A type of None means the property does not exist; an existing but empty list gives false.
  if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
  const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
  const std::span<const xcb_atom_t> actions(
      data, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / 4);
  return std::ranges::find(actions, atoms[kMaximizeHorz]) != actions.end() &&
         std::ranges::find(actions, atoms[kMaximizeVert]) != actions.end();
}

// Pins a window's frame to one position and size by setting its normal hints and sending a
// configure request; returns false only without X.
bool placeFixedWindow(std::uintptr_t window, int left, int top, int width, int height) {
  xcb_connection_t* c = connection();
  if (c == nullptr) return false;
  const auto id = static_cast<xcb_window_t>(window);
  // WM_NORMAL_HINTS: flags, x, y, width, height, minimum and maximum size, increments,
  // aspects, base size, gravity. North-west gravity: the position is the frame's.
  enum : std::uint32_t {
    kUserPosition = 1,
    kUserSize = 2,
    kPosition = 4,
    kSize = 8,
    kMinimum = 16,
    kMaximum = 32,
    kGravity = 512
  };
  constexpr std::uint32_t kNorthWest = 1;
  const auto u = [](int v) { return static_cast<std::uint32_t>(v); };
  // Minimum and maximum are both set to the size, so the window cannot be resized; the increments,
  // aspects and base size stay zero.
  const std::array<std::uint32_t, 18> hints{
      kUserPosition | kUserSize | kPosition | kSize | kMinimum | kMaximum | kGravity,
      u(left),
      u(top),
      u(width),
      u(height),
      u(width),
      u(height),
      u(width),
      u(height),
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      kNorthWest};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                      hints.size(), hints.data());
  const std::array<std::uint32_t, 4> geometry{u(left), u(top), u(width), u(height)};
  // The value list must follow the order of the mask bits: x, y, width, height.
  xcb_configure_window(
      c, id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
      geometry.data());
  xcb_flush(c);
  return true;
}

// The values are source 2 and XCB_CURRENT_TIME; the requester's active window stays 0.
void activateAsPager(std::uintptr_t window) {
  xcb_connection_t* c = connection();
  if (c == nullptr) return;
  // The source: a pager, as a taskbar's click is.
  sendToWindowManager(c, static_cast<xcb_window_t>(window), internedAtoms(c)[kActiveWindow],
                      {2, XCB_CURRENT_TIME});
}

// True when the root's _NET_ACTIVE_WINDOW names window; without X this reports true, and an unset
// property reports false.
bool isActiveOnDesktop(std::uintptr_t window) {
  xcb_connection_t* c = connection();
  if (c == nullptr) return true;
  const std::vector<std::uint32_t> active =
      values32(c, askProperty(c, rootWindow(c), internedAtoms(c)[kActiveWindow], XCB_ATOM_WINDOW, 1));
  return !active.empty() && active.front() == static_cast<xcb_window_t>(window);
}

// The zero third value names no second state to change along with the first.
void demandAttention(std::uintptr_t window) {
  xcb_connection_t* c = connection();
  if (c == nullptr) return;
  const auto& atoms = internedAtoms(c);
  // Add the state, from an application.
  sendToWindowManager(c, static_cast<xcb_window_t>(window), atoms[kWmState],
                      {1, atoms[kDemandsAttention], 0, 1});
}

// Reads _NET_WM_NAME as UTF-8 from the check window; the result is empty without X, without that
// window, or when the name is not 8-bit data. At most 1024 bytes are read.
std::string windowManagerName() {
  xcb_connection_t* c = connection();
  if (c == nullptr) return {};
  const auto& atoms = internedAtoms(c);
  const std::vector<std::uint32_t> check =
      values32(c, askProperty(c, rootWindow(c), atoms[kSupportingWmCheck], XCB_ATOM_WINDOW, 1));
  if (check.empty()) return {};
  const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c, askProperty(c, check.front(), atoms[kWmName], atoms[kUtf8String], 256), nullptr));
  if (!reply || reply->format != 8) return {};
  return {static_cast<const char*>(xcb_get_property_value(reply.get())),
          static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))};
}

// Matches substrings of the window manager's name against a fixed list; an empty name matches
// nothing and gives false.
bool maximizesOnlyResizableWindows() {
  const std::string name = windowManagerName();
  for (const std::string_view family : {"GNOME Shell", "Mutter", "Metacity", "ukwm", "Marco", "Muffin"}) {
    if (name.find(family) != std::string::npos) return true;
  }
  return false;
}

void flushWindowSystem() {
  if (xcb_connection_t* c = connection()) xcb_flush(c);
}

}  // namespace marovia

namespace marovia {

// On a Wayland session, detected through WAYLAND_DISPLAY or XDG_SESSION_TYPE, sets QT_QPA_PLATFORM
// to xcb unless a platform is already chosen; an empty variable counts as unset. Qt reads this
// variable when it creates the application.
void preferX11OnWayland() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  const char* session = std::getenv("XDG_SESSION_TYPE");
  const bool wayland =
      set("WAYLAND_DISPLAY") || (session != nullptr && std::string_view(session) == "wayland");
  if (wayland && !set("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "xcb", 1);
}

}  // namespace marovia
