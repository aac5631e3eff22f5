#include "platform/work_area.h"

#include <QGuiApplication>
#include <QScreen>

namespace marovia {
namespace {

class PrimaryScreen final : public IWorkAreaSource {
 public:
  WorkArea Get() const override {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return {};
    const QRect r = screen->availableGeometry();
    // QRect's right() is inclusive; the work area's right and bottom edges are not.
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  }
};

}  // namespace

const IWorkAreaSource& PrimaryScreenWorkArea() {
  static const PrimaryScreen source;
  return source;
}

}  // namespace marovia
