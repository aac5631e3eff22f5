#pragma once
// The page of every view: it shows the service and nothing else, and no page can lock
// the user out.
//
// - A top-level navigation to another origin never loads in the view (a link, a
//   script, a redirect, the history, the context menu). An address fetched with GET is
//   handed to the desktop's browser instead, and the view stays on its page; a form
//   that would send its data elsewhere is not sent, and the view says so (notice). A
//   page hands the desktop one address for each input of the user in the view (or load
//   the client asks for), whatever the way it asks (a navigation, a form, a new
//   window), and no more than one after the last (two when the last two came in quick
//   succession), so that a page cannot open windows in a loop; what it is refused meanwhile the view says
//   once. A script opens a new window only in answer to the user's input (the engine's own rule): else
//   window.open gives it null. Frames and the resources of a page are not restricted.
// - Requests for permissions (location, notifications, camera, microphone, the screen,
//   the mouse, the file system, protocol handlers, full screen) are refused at once.
// - The pages' dialogs and a server's request for a password are asked in Chinese,
//   modal to the view alone (page_dialogs.h). A page the user is not looking at (a tab
//   behind the current one, a minimised or inactive window, the hidden quotes window)
//   gets no dialog: alert returns at once, confirm and prompt are cancelled, and the
//   page may be left.
#include <QElapsedTimer>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <chrono>
#include <optional>

#include "browser/page_dialogs.h"
#include "browser/service_origin.h"

namespace marovia {

class ServicePage final : public QWebEnginePage {
  Q_OBJECT

 public:
  // view: the widget that shows the page, over which its dialogs stand.
  ServicePage(QWebEngineProfile& profile, ServiceOrigin origin, QWidget& view);
  ~ServicePage() override;

  // The user pressed a key or a mouse button in the view: the page may hand one more
  // address to the desktop. The page answers an input a little after the view sees it,
  // so two inputs within kQuickSuccession of each other can both be answered after the
  // second: then two wait, never more.
  void allowHandOff();
  // The client loads an address in the view: the new page may hand one address over.
  void clientLoads();
  static constexpr std::chrono::milliseconds kQuickSuccession{1000};

  // A request for a new window (a link with a target, window.open, a middle click, the
  // context menu's entry): its address goes to the desktop as a navigation's does.
  void openNewWindow(const QUrl& url);

  // What the page's scripts see, in every frame, before any script of the page: it
  // reports a window.open that got no window to the page (windowRefused). One for every
  // profile of the views.
  static QWebEngineScript refusedWindowReporter();

 signals:
  // One sentence for the user about something the view did not do.
  void notice(const QString& sentence);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  void javaScriptAlert(const QUrl& securityOrigin, const QString& message) override;
  bool javaScriptConfirm(const QUrl& securityOrigin, const QString& message) override;
  bool javaScriptPrompt(const QUrl& securityOrigin, const QString& message, const QString& defaultText,
                        QString* result) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                const QString& sourceID) override;

 private:
  class FormGuard;
  friend class FormGuard;

  // A main-frame request to another origin that got past acceptNavigationRequest (a
  // form: only the request tells its method); it is turned away by a redirect to
  // refusedAddress(), which acceptNavigationRequest then refuses.
  void holdForeignRequest(const QUrl& url, const QByteArray& method);
  void refuse(const QUrl& url, bool isGet);
  void handOff(const QUrl& url);
  // Says once between two inputs that the page was refused something.
  void noticeRefusal(const QString& sentence);
  PageDialogAnswer ask(PageDialogKind kind, const QUrl& origin, const QString& message,
                       const QString& defaultText);
  void askForCredentials(const QUrl& url, const QString& proxyHost, QAuthenticator* authenticator);

  ServiceOrigin m_origin;
  QPointer<QWidget> m_view;
  FormGuard* m_formGuard;
  int m_handOffs = 1;
  QElapsedTimer m_lastInput;
  bool m_refusalNoticed = false;
  DialogRun m_dialogs;
  struct Held {
    QUrl url;
    bool isGet = false;
  };
  std::optional<Held> m_held;
};

}  // namespace marovia
