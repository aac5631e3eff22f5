// xspy WINDOW-ID SECONDS: prints one line "TIME VALUE" for each change of
// _NET_WM_WINDOW_OPACITY on the window (TIME is the server's time of the change in ms,
// VALUE the new value, or "none" when it was deleted), for SECONDS seconds or until
// the window is destroyed.
// xspy --cm: prints the window that owns the compositing manager's selection of the
// default screen (_NET_WM_CM_S0), 0 when no compositor runs.
// xspy --slide TITLE QUIET: prints "ready", waits for a window whose _NET_WM_NAME is
// TITLE to be mapped, follows its outer frame (client area plus _NET_FRAME_EXTENTS, on
// the screen) until its height has stayed for QUIET seconds, or it was unmapped or
// destroyed, and then prints "TIME Y HEIGHT" for its first state on the screen and every
// change of either (TIME in ms since then; states that held under 3 ms left out), and
// "end TIME N transient", N the states left out, with " gone" when the window went.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool g_gone = false;
int IgnoreErrors(Display*, XErrorEvent*) {
  g_gone = true;  // the window went away while we read from it
  return 0;
}

using Clock = std::chrono::steady_clock;

std::string Utf8Name(Display* d, Window w) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr && format == 8) {
    name.assign(reinterpret_cast<char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  return name;
}

// Watches StructureNotify on W and on everything below it, so that the map of any
// client window, framed or not, is seen.
void WatchTree(Display* d, Window w, int depth) {
  XSelectInput(d, w, StructureNotifyMask | (depth == 0 ? SubstructureNotifyMask : 0));
  if (depth == 3) return;
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n) == 0) return;
  for (unsigned int i = 0; i < n; ++i) WatchTree(d, children[i], depth + 1);
  if (children != nullptr) XFree(children);
}

// The top-level window that holds W: its frame under a reparenting window manager.
Window TopLevel(Display* d, Window w) {
  for (;;) {
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n) == 0) return w;
    if (children != nullptr) XFree(children);
    if (parent == root || parent == None) return w;
    w = parent;
  }
}

// The top edge and height of W on the screen, or false when W is gone.
bool Vertical(Display* d, Window w, int* y, int* height) {
  g_gone = false;
  Window root, child;
  int x0, y0, sx, sy;
  unsigned int width, h, border, depth;
  if (XGetGeometry(d, w, &root, &x0, &y0, &width, &h, &border, &depth) == 0) return false;
  if (XTranslateCoordinates(d, w, root, 0, 0, &sx, &sy, &child) == 0) return false;
  XSync(d, False);
  if (g_gone) return false;
  *y = sy;
  *height = static_cast<int>(h);
  return true;
}

// _NET_FRAME_EXTENTS' top and bottom on W, 0 0 when it has none.
void FrameExtents(Display* d, Window w, long* top, long* bottom) {
  *top = *bottom = 0;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr && count == 4) {
    const long* e = reinterpret_cast<long*>(data);
    *top = e[2];
    *bottom = e[3];
  }
  if (data != nullptr) XFree(data);
}

struct Sample {
  Clock::time_point at;
  int y, height;
};

bool Viewable(Display* d, Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(d, w, &a) != 0 && a.map_state == IsViewable;
}

int Slide(Display* d, const std::string& title, double quietSeconds) {
  XSetErrorHandler(IgnoreErrors);
  XGrabServer(d);  // no window is made or mapped unseen while the tree is walked
  WatchTree(d, DefaultRootWindow(d), 0);
  XUngrabServer(d);
  XSync(d, False);
  std::puts("ready");
  std::fflush(stdout);
  // The samples are of the top-level window, from the moment it is on the screen: a
  // window manager moves and resizes its frame in one request, the client inside it in
  // another. A state that held for less than kTransient was a half-done step of the
  // window manager's (some move the frame and then resize it, request by request, or
  // catch up on a backlog of the client's requests), not one of the slide's ticks, which
  // come 15 ms apart. On a busy machine such a step can hold a few milliseconds.
  constexpr auto kTransient = std::chrono::milliseconds(10);
  Window client = None, frame = None;
  bool shown = false, moved = false, gone = false;
  Clock::time_point mapped, changed;
  std::vector<Sample> samples;
  Sample pending{};
  int transients = 0;
  const auto quiet = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(quietSeconds));
  const auto ms = [&](Clock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(t - mapped).count());
  };
  const auto show = [&] {
    shown = moved = true;
    mapped = changed = Clock::now();
  };
  for (;;) {
    if (XPending(d) == 0) {
      const auto now = Clock::now();
      if (shown && moved) {
        moved = false;
        int y, height;
        if (!Vertical(d, frame, &y, &height)) {
          gone = true;
          break;
        }
        // A frame smaller than its own decoration has not been fitted around the client
        // yet (KWin maps a 1-px frame at the origin and sizes it a moment later).
        long top = 0, bottom = 0;
        FrameExtents(d, client, &top, &bottom);
        if (height < top + bottom + 1) continue;
        if (pending.height == 0) {
          pending = {now, y, height};
        } else if (y != pending.y || height != pending.height) {
          if (height != pending.height) changed = now;
          if (now - pending.at >= kTransient) {
            samples.push_back(pending);
          } else {
            ++transients;
          }
          pending = {now, y, height};
        }
        continue;
      }
      if (shown && now - changed >= quiet) break;
      pollfd fd{ConnectionNumber(d), POLLIN, 0};
      poll(&fd, 1, 1);
      continue;
    }
    XEvent event;
    XNextEvent(d, &event);
    if (client == None) {
      if (event.type == CreateNotify) {
        XSelectInput(d, event.xcreatewindow.window, StructureNotifyMask);
      } else if (event.type == MapNotify && Utf8Name(d, event.xmap.window) == title) {
        client = event.xmap.window;
        frame = TopLevel(d, client);
        if (frame != client) XSelectInput(d, frame, StructureNotifyMask);
        if (Viewable(d, frame)) show();
      }
      continue;
    }
    const Window w = event.xany.window;
    if (w != client && w != frame) continue;
    if (event.type == DestroyNotify || (event.type == UnmapNotify && (w == client || shown))) {
      gone = true;
      break;
    }
    if (event.type == ReparentNotify && w == client) {
      frame = TopLevel(d, client);
      if (frame != client) XSelectInput(d, frame, StructureNotifyMask);
    }
    if (!shown) {
      if (Viewable(d, frame)) show();
      continue;
    }
    moved = true;
  }
  if (pending.height != 0) samples.push_back(pending);
  // The outer frame is the client area with _NET_FRAME_EXTENTS around it; a top-level
  // window can be larger than that (invisible borders to resize by). Read at rest, the
  // difference holds for every sample.
  int dy = 0, dh = 0;
  int frameY, frameHeight, clientY, clientHeight;
  if (!gone && client != None && Vertical(d, frame, &frameY, &frameHeight) &&
      Vertical(d, client, &clientY, &clientHeight)) {
    long top, bottom;
    FrameExtents(d, client, &top, &bottom);
    dy = clientY - static_cast<int>(top) - frameY;
    dh = clientHeight + static_cast<int>(top + bottom) - frameHeight;
  }
  for (const Sample& s : samples) std::printf("%ld %d %d\n", ms(s.at), s.y + dy, s.height + dh);
  std::printf("end %ld %d transient%s\n", shown ? ms(Clock::now()) : 0L, transients, gone ? " gone" : "");
  XCloseDisplay(d);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool cm = argc == 2 && std::strcmp(argv[1], "--cm") == 0;
  const bool slide = argc == 4 && std::strcmp(argv[1], "--slide") == 0;
  if (argc != 3 && !cm && !slide) {
    std::fputs("usage: xspy WINDOW-ID SECONDS | xspy --cm | xspy --slide TITLE QUIET-SECONDS\n", stderr);
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fputs("xspy: cannot open display\n", stderr);
    return 1;
  }
  if (cm) {
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
    std::printf("0x%lx\n", XGetSelectionOwner(d, XInternAtom(d, name.c_str(), False)));
    return 0;
  }
  if (slide) return Slide(d, argv[2], std::atof(argv[3]));
  XSetErrorHandler(IgnoreErrors);
  const Window w = std::strtoul(argv[1], nullptr, 0);
  const Atom opacity = XInternAtom(d, "_NET_WM_WINDOW_OPACITY", False);
  XSelectInput(d, w, PropertyChangeMask | StructureNotifyMask);
  XSync(d, False);
  if (g_gone) return 1;
  std::puts("ready");
  std::fflush(stdout);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
  while (std::chrono::steady_clock::now() < deadline) {
    if (XPending(d) == 0) {
      pollfd fd{ConnectionNumber(d), POLLIN, 0};
      poll(&fd, 1, 100);
      continue;
    }
    XEvent event;
    XNextEvent(d, &event);
    if (event.type == DestroyNotify) break;
    if (event.type != PropertyNotify || event.xproperty.atom != opacity) continue;
    if (event.xproperty.state == PropertyDelete) {
      std::printf("%lu none\n", event.xproperty.time);
    } else {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, w, opacity, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                             &data) == Success &&
          data != nullptr && count == 1) {
        std::printf("%lu %lu\n", event.xproperty.time, *reinterpret_cast<unsigned long*>(data));
      } else {
        std::printf("%lu none\n", event.xproperty.time);
      }
      if (data != nullptr) XFree(data);
    }
    std::fflush(stdout);
  }
  XCloseDisplay(d);
  return 0;
}
