#pragma once
// What the tests of the browser views share: a stand-in for the desktop's browser, an
// answerer of file dialogs, and ways to load a view, run script in it and click in it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "browser/browser_view.h"

namespace marovia::testing {

using Action = QWebEnginePage::WebAction;

// Whether text has a CJK ideograph: what a Chinese text has and an English one lacks.
inline bool hasHan(const QString& text) {
  return std::any_of(text.begin(), text.end(),
                     [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

// Stands in for the desktop's browser: what QDesktopServices::openUrl is asked to open.
class DesktopBrowser : public QObject {
  Q_OBJECT

 public:
  DesktopBrowser() {
    for (const char* scheme : {"http", "https"})
      QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
  }
  ~DesktopBrowser() override {
    for (const char* scheme : {"http", "https"}) QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
  }
  QStringList opened;

 public slots:
  void open(const QUrl& url) { opened << url.toString(); }
};

// Answers the next file dialog of the application, from within its own event loop:
// chooses the file type whose name has `pattern` (unless empty), then the file `path`,
// and accepts; or cancels when path is empty.
class FileDialogAnswer {
 public:
  FileDialogAnswer(QString pattern, QString path) {
    QObject::connect(&m_timer, &QTimer::timeout, [this, pattern, path] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      m_timer.stop();
      title = dialog->windowTitle();
      for (const QString& filter : dialog->nameFilters()) {
        if (!pattern.isEmpty() && filter.contains(pattern)) dialog->selectNameFilter(filter);
      }
      if (path.isEmpty()) {
        dialog->reject();
      } else {
        // As typed into the name field: while it has the focus, it ignores selectFile.
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); name != nullptr) {
          name->setText(path);
        } else {
          dialog->selectFile(path);
        }
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog hides it
      }
    });
    m_timer.start(50);
  }
  bool answered() const { return !m_timer.isActive(); }
  QString title;

 private:
  QTimer m_timer;
};

// Answers the dialogs named `name` that the views show, from within their own event
// loops, with `answer`; counts them and keeps their titles.
class DialogAnswerer {
 public:
  DialogAnswerer(const char* name, std::function<void(QDialog&, int number)> answer)
      : m_name(QString::fromLatin1(name)), m_answer(std::move(answer)) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog == nullptr || dialog->objectName() != m_name || !dialog->isVisible() ||
            m_seen.contains(dialog))
          continue;
        m_seen << dialog;
        titles << dialog->windowTitle();
        m_answer(*dialog, static_cast<int>(titles.size()));
      }
      // A dialog's address may be taken again by the next one.
      m_seen.removeIf([](const QPointer<QDialog>& d) { return d.isNull() || !d->isVisible(); });
    });
    m_timer.start(20);
  }
  QStringList titles;

 private:
  QString m_name;
  std::function<void(QDialog&, int)> m_answer;
  QList<QPointer<QDialog>> m_seen;
  QTimer m_timer;
};

// Clicks the button of dialog's button box whose text is `text`.
inline void Press(QDialog& dialog, const QString& text) {
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    if (button->text() == text) return button->click();
  }
  ADD_FAILURE() << "no button " << text.toStdString() << " in " << dialog.windowTitle().toStdString();
}

inline QWebEngineView& Engine(BrowserView* view) { return *static_cast<QWebEngineView*>(view->widget()); }
inline std::optional<bool> Finished(QSignalSpy& finished) {
  if (finished.isEmpty() && !finished.wait(20000)) return std::nullopt;
  return finished.takeFirst().at(0).toBool();
}
// Navigates view to address and waits for the end of the load; its outcome, or
// nothing when it does not end in time.
inline std::optional<bool> Load(BrowserView* view, const QString& address) {
  QSignalSpy finished(&Engine(view), &QWebEngineView::loadFinished);
  view->navigate(address);
  return Finished(finished);
}
inline std::optional<bool> SetHtml(QWebEngineView& view, const QString& html, const QUrl& base) {
  QSignalSpy finished(&view, &QWebEngineView::loadFinished);
  view.setHtml(html, base);
  return Finished(finished);
}
inline QVariant Evaluate(QWebEngineView& view, const QString& script) {
  QVariant result;
  bool done = false;
  view.page()->runJavaScript(script, [&](const QVariant& v) {
    result = v;
    done = true;
  });
  if (!QTest::qWaitFor([&] { return done; }, 10000)) return {};
  return result;
}
inline QString Text(QWebEngineView& view) {
  QString text;
  bool done = false;
  view.page()->toPlainText([&](const QString& t) {
    text = t;
    done = true;
  });
  if (!QTest::qWaitFor([&] { return done; }, 10000)) return {};
  return text;
}
// The centre of the element with that id, in the view's coordinates.
inline QPoint Centre(QWebEngineView& view, const QString& id) {
  const QVariantList box =
      Evaluate(view,
               QStringLiteral("(r => [r.x + r.width / 2, r.y + r.height / 2])(document.getElementById('%1')"
                              ".getBoundingClientRect())")
                   .arg(id))
          .toList();
  return box.size() == 2 ? QPoint(box[0].toInt(), box[1].toInt()) : QPoint();
}
inline QWidget* Input(QWebEngineView& view) {
  return view.focusProxy() != nullptr ? view.focusProxy() : &view;
}
// Clicks at point once the page takes the pointer's input there: a move to it has
// reached the page's script. Input that comes before the engine has drawn the page's
// first frame for the view can be dropped (seen with Qt 6.8), and a test would then fail
// for a click that never happened.
inline void Click(QWebEngineView& view, Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                  QPoint point) {
  Evaluate(view, QStringLiteral(
                     "window.pointerSeen = false;"
                     " addEventListener('mousemove', () => window.pointerSeen = true, {once: true}); 0"));
  const bool ready = QTest::qWaitFor(
      [&] {
        // From beside the point: a move to where the pointer already is reaches no page.
        QTest::mouseMove(Input(view), point + QPoint(1, 1));
        QTest::mouseMove(Input(view), point);
        return Evaluate(view, QStringLiteral("window.pointerSeen")).toBool();
      },
      10000);
  if (!ready) ADD_FAILURE() << "the page takes no input";
  QTest::mouseClick(Input(view), button, modifiers, point);
}
inline int EngineViews() {
  const QWidgetList widgets = QApplication::allWidgets();
  return static_cast<int>(std::count_if(widgets.begin(), widgets.end(),
                                        [](QWidget* w) { return qobject_cast<QWebEngineView*>(w); }));
}
// The engine's entries of the menu that a right click at point opens, in order, with
// their texts; the menu is closed again.
inline std::vector<Action> MenuAt(QWebEngineView& view, QPoint point, QStringList* texts = nullptr) {
  Click(view, Qt::RightButton, {}, point);
  QMenu* menu = nullptr;
  std::vector<Action> entries;
  if (!QTest::qWaitFor(
          [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; },
          10000)) {
    ADD_FAILURE() << "no menu";
    return entries;
  }
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    Action entry = QWebEnginePage::NoWebAction;
    for (int a = 0; a < QWebEnginePage::WebActionCount; ++a) {
      if (view.pageAction(Action(a)) == action) entry = Action(a);
    }
    entries.push_back(entry);
    if (texts != nullptr) *texts << action->text();
  }
  menu->close();
  EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 5000));
  return entries;
}

}  // namespace marovia::testing
