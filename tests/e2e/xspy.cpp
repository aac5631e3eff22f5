// xspy WINDOW-ID SECONDS: prints one line "TIME VALUE" for each change of
// _NET_WM_WINDOW_OPACITY on the window (TIME is the server's time of the change in ms,
// VALUE the new value, or "none" when it was deleted), for SECONDS seconds or until
// the window is destroyed.
// xspy --cm: prints the window that owns the compositing manager's selection of the
// default screen (_NET_WM_CM_S0), 0 when no compositor runs.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool g_gone = false;
int IgnoreErrors(Display*, XErrorEvent*) {
  g_gone = true;  // the window went away while we read from it
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool cm = argc == 2 && std::strcmp(argv[1], "--cm") == 0;
  if (argc != 3 && !cm) {
    std::fputs("usage: xspy WINDOW-ID SECONDS | xspy --cm\n", stderr);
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
