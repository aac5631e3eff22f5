#pragma once
// The page of every view: it shows the service and nothing else, and no page can lock
// the user out.
//
// - A top-level navigation to another origin never loads in the view (a link, a
//   script, a redirect, the history, the context menu). An address fetched with GET is
//   handed to the desktop's browser instead, and the view stays on its page; a form
//   that would send its data elsewhere is not sent, and the view says so (notice). A
//   page hands at most one address to the desktop between two inputs of the user in
//   the view (or loads the client asks for), so that a page cannot open windows in a
//   loop. Frames and the resources of a page are not restricted.
// - Requests for permissions (location, notifications, camera, microphone, the screen,
//   the mouse, the file system, protocol handlers, full screen) are refused at once.
// - The pages' dialogs and a server's request for a password are asked in Chinese,
//   modal to the view alone (page_dialogs.h).
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>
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

  // The user pressed a key or a mouse button in the view, or the client loaded an
  // address in it: the page may hand one more address to the desktop.
  void allowHandOff() { m_handOffAllowed = true; }

 signals:
  // One sentence for the user about something the view did not do.
  void notice(const QString& sentence);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  void javaScriptAlert(const QUrl& securityOrigin, const QString& message) override;
  bool javaScriptConfirm(const QUrl& securityOrigin, const QString& message) override;
  bool javaScriptPrompt(const QUrl& securityOrigin, const QString& message, const QString& defaultText,
                        QString* result) override;

 private:
  class FormGuard;
  friend class FormGuard;

  // A main-frame request to another origin that got past acceptNavigationRequest (a
  // form: only the request tells its method); it is turned away by a redirect to
  // refusedAddress(), which acceptNavigationRequest then refuses.
  void holdForeignRequest(const QUrl& url, const QByteArray& method);
  void refuse(const QUrl& url, bool isGet);
  void handOff(const QUrl& url);
  PageDialogAnswer ask(PageDialogKind kind, const QUrl& origin, const QString& message,
                       const QString& defaultText);
  void askForCredentials(const QUrl& url, const QString& proxyHost, QAuthenticator* authenticator);

  ServiceOrigin m_origin;
  QPointer<QWidget> m_view;
  FormGuard* m_formGuard;
  bool m_handOffAllowed = true;
  DialogRun m_dialogs;
  struct Held {
    QUrl url;
    bool isGet = false;
  };
  std::optional<Held> m_held;
};

}  // namespace marovia
