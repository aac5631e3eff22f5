#include "alerts/popup_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>

#include "alerts/alert_popup.h"

namespace marovia {
namespace {

void sayDescriptionChanged(AlertPopup* popup) {
  QAccessibleEvent event(popup, QAccessible::DescriptionChanged);
  QAccessible::updateAccessibility(&event);
}

// Tells the new description at the window's Show event, which Qt sends before it says
// the showing: a reader that keeps what it read of the last message reads it again.
class ShowWatcher final : public QObject {
 public:
  explicit ShowWatcher(AlertPopup* popup) : QObject(popup), m_popup(popup) {
    popup->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_popup && event->type() == QEvent::Show) sayDescriptionChanged(m_popup);
    return false;
  }

 private:
  AlertPopup* m_popup;
};

class PopupAccessible final : public QAccessibleWidget {
 public:
  explicit PopupAccessible(AlertPopup* popup) : QAccessibleWidget(popup, QAccessible::Notification) {
    new ShowWatcher(popup);  // the pop-up's child: it lives as long as the pop-up, as this does
  }

  // The name stays the window's title ("新消息提示"), as for any window.
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Description) return static_cast<const AlertPopup*>(widget())->text();
    return QAccessibleWidget::text(t);
  }
};

}  // namespace

QAccessibleInterface* popupAccessible(const QString&, QObject* object) {
  if (auto* popup = qobject_cast<AlertPopup*>(object)) return new PopupAccessible(popup);
  return nullptr;
}

void installPopupAccessibility() { QAccessible::installFactory(popupAccessible); }

void announceMessage(AlertPopup& popup, bool wasShowing) {
  if (!wasShowing || !QAccessible::isActive()) return;  // shown now: Qt says it, see ShowWatcher
  sayDescriptionChanged(&popup);
  QAccessibleEvent shown(&popup, QAccessible::ObjectShow);
  QAccessible::updateAccessibility(&shown);
}

}  // namespace marovia
