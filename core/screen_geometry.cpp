/*
 * Fits a window's frame into a work area and converts rectangles between device and logical pixels
 * around a fixed origin. It also finds the primary monitor's work area. A per-monitor work area
 * published by the window manager is used when one meets the monitor; otherwise every dock strut
 * that reaches the monitor is subtracted from it.
 */
#include "core/screen_geometry.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace marovia {
namespace {

WorkArea intersect(const WorkArea& a, const WorkArea& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

// Whether the pixels first..last (inclusive) meet the half-open range [begin, end).
bool overlaps(int first, int last, int begin, int end) { return first < end && last >= begin; }

}  // namespace

WindowGeometry fitIntoWorkArea(const WindowGeometry& design, const FrameExtents& frame,
                               const WorkArea& area) {
  if (area.isEmpty()) return design;
  WindowGeometry fitted = design;
  const int frameWidth = frame.left + frame.right;
  const int frameHeight = frame.top + frame.bottom;
  // The width is capped at what the area leaves beside the frame, and never drops below 1. For
  // example, a design width of 800 with a frame of 2 + 2 in an area 500 wide gives 496.
  fitted.width = std::max(1, std::min(design.width, area.width() - frameWidth));
  fitted.height = std::max(1, std::min(design.height, area.height() - frameHeight));
  // The upper bound is held at area.left or above, so std::clamp never gets an inverted range; a
  // frame too wide to fit starts at the area's left edge.
  fitted.left =
      std::clamp(design.left, area.left, std::max(area.left, area.right - fitted.width - frameWidth));
  fitted.top =
      std::clamp(design.top, area.top, std::max(area.top, area.bottom - fitted.height - frameHeight));
  return fitted;
}

WorkArea logicalArea(const WorkArea& device, int originX, int originY, double scale) {
  const auto inward = [scale](int value, int origin, bool low) {
    const double logical = origin + (value - origin) / scale;
    // Low edges round up and high edges round down, which keeps only the logical pixels wholly
    // inside the area. The 1e-9 absorbs floating-point error. At scale 1.5 from origin 0, left 1
    // gives 1 and right 1000 gives 666.
    return static_cast<int>(low ? std::ceil(logical - 1e-9) : std::floor(logical + 1e-9));
  };
  return {inward(device.left, originX, true), inward(device.top, originY, true),
          inward(device.right, originX, false), inward(device.bottom, originY, false)};
}

WorkArea deviceRectangle(const WorkArea& logical, int originX, int originY, double scale) {
  const auto out = [scale](int value, int origin) {
    return origin + static_cast<int>(std::lround((value - origin) * scale));
  };
  return {out(logical.left, originX), out(logical.top, originY), out(logical.right, originX),
          out(logical.bottom, originY)};
}

WorkArea primaryWorkArea(const DesktopLayout& layout) {
  const WorkArea& monitor = layout.monitor;
  std::optional<WorkArea> best;
  long bestSize = 0;
  for (const WorkArea& area : layout.perMonitor) {
    const WorkArea common = intersect(area, monitor);
    if (common.isEmpty()) continue;
    const long size = long{common.width()} * common.height();
    // The largest overlap with the monitor wins. A later area of equal size does not replace the
    // first one.
    if (size > bestSize) {
      best = common;
      bestSize = size;
    }
  }
  if (best) return *best;

  const WorkArea& screen = layout.screen;
  WorkArea area = monitor;
  for (const Strut& s : layout.struts) {
    // A strut counts only where its span along the edge meets the monitor. Its thickness is
    // measured from the whole screen's edge, not from the monitor's.
    if (s.left > 0 && overlaps(s.leftStartY, s.leftEndY, monitor.top, monitor.bottom)) {
      area.left = std::max(area.left, screen.left + s.left);
    }
    if (s.right > 0 && overlaps(s.rightStartY, s.rightEndY, monitor.top, monitor.bottom)) {
      area.right = std::min(area.right, screen.right - s.right);
    }
    if (s.top > 0 && overlaps(s.topStartX, s.topEndX, monitor.left, monitor.right)) {
      area.top = std::max(area.top, screen.top + s.top);
    }
    if (s.bottom > 0 && overlaps(s.bottomStartX, s.bottomEndX, monitor.left, monitor.right)) {
      area.bottom = std::min(area.bottom, screen.bottom - s.bottom);
    }
  }
  // Docks that would leave nothing of the monitor are not believed.
  return area.isEmpty() ? monitor : area;
}

}  // namespace marovia
