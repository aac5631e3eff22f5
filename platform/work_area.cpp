#include "platform/work_area.h"

#include <QGuiApplication>
#include <QScreen>

#include "platform/x11_desktop.h"

namespace marovia {
namespace {

WorkArea fromQRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

class PrimaryScreen final : public WorkAreaSource {
 public:
  WorkArea current() const override {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return {};
    // Qt's available geometry is the one work area the window manager publishes for the
    // whole screen, right only while there is one monitor; the docks say more.
    if (const std::optional<X11Desktop> desktop = readX11Desktop()) {
      const DesktopLayout layout{fromQRect(screen->virtualGeometry()), fromQRect(screen->geometry()),
                                 desktop->struts, desktop->perMonitor};
      return primaryWorkArea(layout);
    }
    return fromQRect(screen->availableGeometry());
  }
};

}  // namespace

const WorkAreaSource& primaryScreenWorkArea() {
  static const PrimaryScreen source;
  return source;
}

}  // namespace marovia
