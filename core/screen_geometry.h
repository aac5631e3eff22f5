#pragma once
// Rectangles of the screen and where the primary monitor's work area lies among the
// docks that reserve space along the screen's edges.
#include <span>

namespace marovia {

// A rectangle in screen pixels; right and bottom are exclusive.
struct WorkArea {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool isEmpty() const { return right <= left || bottom <= top; }
  bool operator==(const WorkArea&) const = default;
};

// The space a dock reserves along the edges of the whole screen, as a window's
// _NET_WM_STRUT_PARTIAL gives it: a thickness per edge and, for each edge, the first
// and last pixel (inclusive) along that edge that the reservation covers.
struct Strut {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
  int leftStartY = 0, leftEndY = 0;
  int rightStartY = 0, rightEndY = 0;
  int topStartX = 0, topEndX = 0;
  int bottomStartX = 0, bottomEndX = 0;
};

// What the desktop says about the space it keeps free.
struct DesktopLayout {
  WorkArea screen;                // the whole screen (all monitors)
  WorkArea monitor;               // the primary monitor's rectangle
  std::span<const Strut> struts;  // the reservations of every dock
  std::span<const WorkArea>
      perMonitor;  // the window manager's own per-monitor work areas, if it publishes them
};

// The primary monitor's work area. Where the window manager publishes a work area per
// monitor, the one on the primary monitor holds; otherwise the monitor minus every dock
// reservation that reaches into it. A panel on another monitor does not move it.
WorkArea primaryWorkArea(const DesktopLayout& layout);

}  // namespace marovia
