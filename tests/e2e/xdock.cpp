// xdock: a panel along the top edge of the screen, as wide as the screen and 32 high,
// with the struts that make a window manager take those 32 rows off its work area.
// Stays until killed.
// xdock top|bottom HEIGHT: the same along that edge, HEIGHT rows high.
// xdock cover X Y W H: an ordinary window there instead (titled "e2e cover"), to put
// something in front of the client's windows.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void SetAtom(Display* d, Window w, const char* property, const char* value) {
  Atom atom = XInternAtom(d, value, False);
  XChangeProperty(d, w, XInternAtom(d, property, False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&atom), 1);
}

void SetCardinals(Display* d, Window w, const char* property, const long* values, int count) {
  XChangeProperty(d, w, XInternAtom(d, property, False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values), count);
}

}  // namespace

int main(int argc, char** argv) {
  const bool cover = argc == 6 && std::strcmp(argv[1], "cover") == 0;
  const bool bottom = argc == 3 && std::strcmp(argv[1], "bottom") == 0;
  const bool edge = argc == 3 && (bottom || std::strcmp(argv[1], "top") == 0);
  if (argc != 1 && !cover && !edge) {
    std::fputs("usage: xdock [top|bottom HEIGHT] | xdock cover X Y W H\n", stderr);
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fputs("xdock: cannot open display\n", stderr);
    return 1;
  }
  const int screen = DefaultScreen(d);
  int x = 0, y = 0, width = DisplayWidth(d, screen), height = 32;
  if (edge) {
    height = std::atoi(argv[2]);
    if (height <= 0 || height >= DisplayHeight(d, screen)) {
      std::fputs("xdock: HEIGHT out of range\n", stderr);
      return 2;
    }
    if (bottom) y = DisplayHeight(d, screen) - height;
  }
  if (cover) {
    x = std::atoi(argv[2]);
    y = std::atoi(argv[3]);
    width = std::atoi(argv[4]);
    height = std::atoi(argv[5]);
  }
  const Window w =
      XCreateSimpleWindow(d, RootWindow(d, screen), x, y, width, height, 0, 0, cover ? 0xd0d0d0 : 0x303040);
  XSizeHints hints{};
  hints.flags = USPosition | PPosition | USSize | PSize;
  hints.x = x;
  hints.y = y;
  hints.width = width;
  hints.height = height;
  XSetWMNormalHints(d, w, &hints);
  XStoreName(d, w, cover ? "e2e cover" : "e2e panel");
  if (!cover) {
    SetAtom(d, w, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK");
    // left, right, top, bottom, then the first and last pixel along each edge
    long partial[12] = {0, 0, height, 0, 0, 0, 0, 0, 0, width - 1, 0, 0};
    if (bottom) {
      partial[2] = 0;
      partial[3] = height;
      partial[9] = 0;
      partial[11] = width - 1;
    }
    SetCardinals(d, w, "_NET_WM_STRUT_PARTIAL", partial, 12);
    SetCardinals(d, w, "_NET_WM_STRUT", partial, 4);
    const long allDesktops = 0xFFFFFFFF;
    SetCardinals(d, w, "_NET_WM_DESKTOP", &allDesktops, 1);
  }
  XMapWindow(d, w);
  XFlush(d);
  XEvent event;
  for (;;) XNextEvent(d, &event);
}
