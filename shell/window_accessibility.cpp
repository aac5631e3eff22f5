#include "shell/window_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "alerts/popup_accessibility.h"
#include "shell/main_window.h"

namespace marovia {

// QAccessible::Window is what Qt's AT-SPI bridge calls a frame; the name of a window's
// interface is its title.
QAccessibleInterface* mainWindowAccessible(const QString&, QObject* object) {
  if (auto* window = qobject_cast<MainWindow*>(object))
    return new QAccessibleWidget(window, QAccessible::Window);
  return nullptr;
}

void installWindowAccessibility() {
  QAccessible::installFactory(mainWindowAccessible);
  installPopupAccessibility();
}

}  // namespace marovia
