#pragma once
// What the client asks of the X window system and its window manager directly, where
// Qt offers no call for it. Every function does nothing (or returns nothing) when the
// application does not run on X11, so that the windows also work offscreen and on
// other platforms.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/work_area.h"

namespace marovia {

// The docks' reservations and the window manager's per-monitor work areas of the
// current desktop. nullopt when not on X11 or when no window manager runs (then
// nothing reserves space).
struct X11Desktop {
  std::vector<Strut> struts;
  std::vector<WorkArea> perMonitor;
};
std::optional<X11Desktop> readX11Desktop();

// Asks the window manager to publish the frame it will draw around the (not yet mapped)
// window; the answer arrives as the window's frame extents. Returns at once.
void requestFrameExtents(std::uintptr_t window);

// The frame extents the window manager has published for the window, if any.
std::optional<FrameExtents> readFrameExtents(std::uintptr_t window);

// Keeps a withdrawn (unmapped) window out of taskbars and pagers once it is mapped.
void skipTaskbarAndPager(std::uintptr_t window);

// Asks the window manager to offer moving, minimising and maximising the window, and
// resizing it by its border only when `resizable`. Some window managers maximise
// only windows they may resize: see maximizeAllowed.
void setBorderResizable(std::uintptr_t window, bool resizable);

// Whether the window manager lets the user maximise the (mapped) window; nullopt when
// no window manager says.
std::optional<bool> maximizeAllowed(std::uintptr_t window);

// Places the window in device pixels, at a size the user cannot change: its frame's
// top-left corner at (left, top), its client area width x height. Returns false, and
// does nothing, when not on X11. The windows' own geometry follows when the window
// system reports the change; Qt's calls would round each value to whole logical pixels,
// which on a scaled screen cannot reach every device pixel.
bool placeFixedWindow(std::uintptr_t window, int left, int top, int width, int height);

// Asks the window manager to bring the window up and activate it as a taskbar does:
// window managers that keep an application from taking the focus by itself, or that
// show an overview over the windows, honour the taskbar's request.
void activateAsPager(std::uintptr_t window);

// Whether the window manager says the window is the active one (true off X11).
bool isActiveOnDesktop(std::uintptr_t window);

// Asks the window manager to draw the user's attention to the window (the taskbar's
// blinking entry, a desktop's "is ready" notice).
void demandAttention(std::uintptr_t window);

// The running window manager's name as it publishes it ("KWin", "GNOME Shell", ...);
// empty when there is none or it says nothing.
std::string windowManagerName();

// Whether the running window manager is of the family known to maximise only windows
// it may resize, and to warn about a window that asks not to be resized but sets no
// maximum size.
bool maximizesOnlyResizableWindows();

// Sends the requests queued on the application's connection to the X server now.
void flushWindowSystem();

}  // namespace marovia

namespace marovia {

// The pop-up places itself on the screen, which Wayland does not let ordinary windows
// do: in a Wayland session, unless the user has chosen a Qt platform (QT_QPA_PLATFORM),
// the client runs through XWayland. Called before the application object exists; the
// one place the client reads its environment.
void preferX11OnWayland();

}  // namespace marovia
