#pragma once
// The pop-up as assistive technologies see it: a notification, the role of the desktop's
// own notifications (AT-SPI's "notification"; a plain window would be a "filler", which
// screen readers pass over), named by its title and described by the message's text.
//
// A screen reader speaks a notification when it starts to show (the state "showing" set,
// which Qt sends when the window is shown): the role, the name, then its labels or its
// description. A message that restarts a pop-up already on the screen shows no window,
// so announceMessage says the showing again for it.
#include <QString>

class QAccessibleInterface;
class QObject;

namespace marovia {

class AlertPopup;

// The accessibility factory for AlertPopup (null for any other object). Installed by
// installPopupAccessibility() before the first window exists: Qt keeps the interface it
// first made for an object.
QAccessibleInterface* popupAccessible(const QString& className, QObject* object);
void installPopupAccessibility();

// After AlertPopup::start: a pop-up that was already showing before the start says that
// its description (the message's text) has changed and that it shows anew. One that was
// hidden has said both as it was shown.
void announceMessage(AlertPopup& popup, bool wasShowing);

}  // namespace marovia
