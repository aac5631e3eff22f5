#include "core/screen_geometry.h"

#include <algorithm>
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

WorkArea primaryWorkArea(const DesktopLayout& layout) {
  const WorkArea& monitor = layout.monitor;
  std::optional<WorkArea> best;
  long bestSize = 0;
  for (const WorkArea& area : layout.perMonitor) {
    const WorkArea common = intersect(area, monitor);
    if (common.isEmpty()) continue;
    const long size = long{common.width()} * common.height();
    if (size > bestSize) {
      best = common;
      bestSize = size;
    }
  }
  if (best) return *best;

  const WorkArea& screen = layout.screen;
  WorkArea area = monitor;
  for (const Strut& s : layout.struts) {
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
