#pragma once
// How the client's own windows present themselves to assistive technologies, where
// Qt's defaults do not fit:
//   - the main window, a plain widget made a window, would be a "filler" (Qt's role for
//     a widget's client area); it is a frame named by its title, as an application's
//     main window is;
//   - the new-message pop-up is a notification (alerts/popup_accessibility.h).
#include <QString>

class QAccessibleInterface;
class QObject;

namespace marovia {

// The accessibility factory for MainWindow (null for any other object).
QAccessibleInterface* mainWindowAccessible(const QString& className, QObject* object);

// Installs both factories. Call before the first window is made: Qt keeps the interface
// it first made for an object.
void installWindowAccessibility();

}  // namespace marovia
