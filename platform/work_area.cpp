#include "platform/work_area.h"

#include <QGuiApplication>
#include <QScreen>

#include "platform/x11_desktop.h"

namespace marovia {
namespace {

WorkArea fromQRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

class PrimaryScreen final : public WorkAreaSource {
 public:
  WorkArea current() const override { return read(false); }
  WorkArea currentDevice() const override { return read(true); }

 private:
  static WorkArea read(bool inDevicePixels) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return {};
    // What X says is in device pixels, and so is the layout; the windows place
    // themselves in logical pixels, which differ on a scaled screen. Qt keeps the
    // screen's top-left corner the same in both.
    const double scale = screen->devicePixelRatio();
    const QPoint origin = screen->geometry().topLeft();
    const auto device = [&](const QRect& logical) {
      return deviceRectangle(fromQRect(logical), origin.x(), origin.y(), scale);
    };
    // Qt's available geometry is the one work area the window manager publishes for the
    // whole screen, right only while there is one monitor; the docks say more.
    WorkArea area = device(screen->availableGeometry());
    if (const std::optional<X11Desktop> desktop = readX11Desktop()) {
      area = primaryWorkArea({device(screen->virtualGeometry()), device(screen->geometry()), desktop->struts,
                              desktop->perMonitor});
    }
    return inDevicePixels ? area : logicalArea(area, origin.x(), origin.y(), scale);
  }
};

}  // namespace

const WorkAreaSource& primaryScreenWorkArea() {
  static const PrimaryScreen source;
  return source;
}

}  // namespace marovia
