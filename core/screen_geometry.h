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

// The widths of the frame the window manager draws around a window.
struct FrameExtents {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const FrameExtents&) const = default;
};

// Where a window stands: its frame's top-left corner and its client area's size.
struct WindowGeometry {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const WindowGeometry&) const = default;
};

// The window at its designed place and size where its frame fits in the work area;
// otherwise moved, and made smaller where it is larger, so that the frame lies inside.
WindowGeometry fitIntoWorkArea(const WindowGeometry& design, const FrameExtents& frame, const WorkArea& area);

// Device pixels of a screen scaled by `scale`, whose top-left corner (originX, originY)
// is the same point in both, as whole logical pixels: an area keeps the logical pixels
// that lie wholly inside it; a rectangle of the screen itself is rounded.
WorkArea logicalArea(const WorkArea& device, int originX, int originY, double scale);
WorkArea deviceRectangle(const WorkArea& logical, int originX, int originY, double scale);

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
