#include "browser/service_page.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QRandomGenerator>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QWebEnginePermission>
#endif
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWidget>
#include <algorithm>

namespace marovia {
namespace {

// Where a refused request is redirected: a name that never resolves (RFC 2606), refused
// in turn before anything is sent.
const QUrl& refusedAddress() {
  static const QUrl address(QStringLiteral("http://refused.invalid/"));
  return address;
}

// What the desktop opens for the view: web pages in its browser, mail addresses in its
// mail program.
bool isForTheDesktop(const QUrl& url) { return isWebAddress(url) || url.scheme() == QLatin1String("mailto"); }

QString shownAddress(const QUrl& url) {
  return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

// What the engine asks before leaving a page that wants to keep the user (its own text,
// through Qt's translations).
QString leaveQuestion() {
  return QCoreApplication::translate(
      "QWebEnginePage", "Are you sure you want to leave this page? Changes that you made may not be saved.");
}

// What the reporter of refused windows writes to the page's console before the address:
// made anew in every run, so that a page cannot know it and report what did not happen.
const QString& refusedWindowMark() {
  static const QString mark = QStringLiteral("marovia-refused-window-%1%2")
                                  .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))
                                  .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
  return mark;
}

}  // namespace

// Sees every request of the page before it is sent, on the windows' thread. Only
// main-frame requests to another origin are touched.
class ServicePage::FormGuard final : public QWebEngineUrlRequestInterceptor {
 public:
  explicit FormGuard(ServicePage& page) : QWebEngineUrlRequestInterceptor(&page), m_page(page) {}

  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame) return;
    const QUrl url = info.requestUrl();
    // The client's own pages (setHtml) and the engine's are not fetched from anywhere.
    if (!isWebAddress(url) || m_page.m_origin.contains(url) || url == refusedAddress()) return;
    m_page.holdForeignRequest(url, info.requestMethod());
    info.redirect(refusedAddress());
  }

 private:
  ServicePage& m_page;
};

ServicePage::ServicePage(QWebEngineProfile& profile, ServiceOrigin origin, QWidget& view)
    : QWebEnginePage(&profile, &view),
      m_origin(std::move(origin)),
      m_view(&view),
      m_formGuard(new FormGuard(*this)) {
  setUrlRequestInterceptor(m_formGuard);
  // Every permission is refused at once. Qt 6.8 hands the page one object per request
  // (and replaced the older per-feature calls with it); 6.4 has only those calls.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
  connect(this, &QWebEnginePage::permissionRequested, this,
          [](QWebEnginePermission permission) { permission.deny(); });
#else
  connect(this, &QWebEnginePage::featurePermissionRequested, this,
          [this](const QUrl& securityOrigin, Feature feature) {
            setFeaturePermission(securityOrigin, feature, PermissionDeniedByUser);
          });
#endif
  connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
          [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
  connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
          [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
  connect(this, &QWebEnginePage::fullScreenRequested, this,
          [](QWebEngineFullScreenRequest request) { request.reject(); });
  connect(
      this, &QWebEnginePage::authenticationRequired, this,
      [this](const QUrl& url, QAuthenticator* authenticator) { askForCredentials(url, {}, authenticator); });
  connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
          [this](const QUrl& url, QAuthenticator* authenticator, const QString& proxyHost) {
            askForCredentials(url, proxyHost, authenticator);
          });
}

ServicePage::~ServicePage() { setUrlRequestInterceptor(nullptr); }

bool ServicePage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  if (!isMainFrame || m_origin.contains(url)) return true;
  if (url == refusedAddress()) {
    if (m_held) refuse(m_held->url, m_held->isGet);
    m_held.reset();
    return false;
  }
  // The client's own setHtml; a page cannot make a navigation of this type.
  if (type == NavigationTypeTyped && url.scheme() == QLatin1String("data")) return true;
  if (url == QUrl(QStringLiteral("about:blank"))) return true;
  // Only the request tells a form's method: FormGuard decides once it is made.
  if (type == NavigationTypeFormSubmitted && isWebAddress(url)) return true;
  refuse(url, true);
  return false;
}

void ServicePage::holdForeignRequest(const QUrl& url, const QByteArray& method) {
  m_held = Held{url, method == "GET"};
}

void ServicePage::refuse(const QUrl& url, bool isGet) {
  if (!isGet) {
    emit notice(
        QStringLiteral("这个表单要把数据发送到其他网站 %1，为了安全没有发送。").arg(shownAddress(url)));
  } else if (isForTheDesktop(url)) {
    handOff(url);
  }
}

void ServicePage::handOff(const QUrl& url) {
  if (m_handOffs == 0) {
    noticeRefusal(QStringLiteral("网页想自动打开其他网站 %1，没有打开。").arg(shownAddress(url)));
    return;
  }
  --m_handOffs;
  QDesktopServices::openUrl(url);
  emit notice(QStringLiteral("其他网站的网页已在系统浏览器中打开：%1").arg(shownAddress(url)));
}

void ServicePage::allowHandOff() {
  const bool quick = m_lastInput.isValid() && m_lastInput.elapsed() < kQuickSuccession.count();
  m_handOffs = quick ? std::min(m_handOffs + 1, 2) : 1;
  m_lastInput.start();
  m_refusalNoticed = false;
}

void ServicePage::clientLoads() {
  m_handOffs = 1;
  m_lastInput.invalidate();
  m_refusalNoticed = false;
}

void ServicePage::noticeRefusal(const QString& sentence) {
  if (m_refusalNoticed) return;
  m_refusalNoticed = true;
  emit notice(sentence);
}

void ServicePage::openNewWindow(const QUrl& url) {
  if (isWebAddress(url)) handOff(url);
}

QWebEngineScript ServicePage::refusedWindowReporter() {
  QWebEngineScript script;
  script.setName(QStringLiteral("marovia-refused-windows"));
  script.setWorldId(QWebEngineScript::MainWorld);  // where the page's window.open is
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setRunsOnSubFrames(true);
  // Holds on to what it uses, so that a page that changes them later changes nothing
  // here; what it writes to the console no script of the page can read. The mark is a
  // constant of the outer function: the page can read the replaced window.open's own
  // source (toString), never that of the function that made it.
  script.setSourceCode(QStringLiteral(R"((() => {
  const mark = '%1';
  const open = window.open, apply = Reflect.apply, report = console.debug.bind(console);
  const resolve = (address) => { try { return new URL(address, document.baseURI).href; } catch (e) { return ''; } };
  window.open = function (address) {
    const opened = apply(open, this, arguments);
    if (opened === null) report(mark + ' ' + resolve(address === undefined ? '' : String(address)));
    return opened;
  };
})();)")
                           .arg(refusedWindowMark()));
  return script;
}

void ServicePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                           int lineNumber, const QString& sourceID) {
  const QString& mark = refusedWindowMark();
  if (!message.startsWith(mark)) {
    QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceID);
    return;
  }
  const QUrl url(message.mid(mark.size() + 1), QUrl::StrictMode);
  noticeRefusal(QStringLiteral("网页想自动打开新窗口 %1，没有打开。").arg(shownAddress(url)));
}

PageDialogAnswer ServicePage::ask(PageDialogKind kind, const QUrl& origin, const QString& message,
                                  const QString& defaultText) {
  const QUrl page = url();
  if (m_view == nullptr || !isLookedAt(*m_view)) return unaskedAnswer(kind);
  if (m_dialogs.isStopped(page)) return {};
  const bool offerStop = m_dialogs.opens(DialogRun::Clock::now());
  const PageDialogAnswer answer = askPageDialog(*m_view, kind, origin, message, defaultText, offerStop);
  m_dialogs.closed(DialogRun::Clock::now(), page, answer.stop);
  return answer;
}

void ServicePage::javaScriptAlert(const QUrl& securityOrigin, const QString& message) {
  ask(PageDialogKind::Alert, securityOrigin, message, {});
}

bool ServicePage::javaScriptConfirm(const QUrl& securityOrigin, const QString& message) {
  const PageDialogKind kind = message == leaveQuestion() ? PageDialogKind::Leave : PageDialogKind::Confirm;
  return ask(kind, securityOrigin, message, {}).accepted;
}

bool ServicePage::javaScriptPrompt(const QUrl& securityOrigin, const QString& message,
                                   const QString& defaultText, QString* result) {
  const PageDialogAnswer answer = ask(PageDialogKind::Prompt, securityOrigin, message, defaultText);
  if (answer.accepted && result != nullptr) *result = answer.text;
  return answer.accepted;
}

void ServicePage::askForCredentials(const QUrl& url, const QString& proxyHost,
                                    QAuthenticator* authenticator) {
  if (m_view == nullptr || authenticator == nullptr) {
    if (authenticator != nullptr) *authenticator = QAuthenticator();
    return;
  }
  askCredentials(*m_view, url, proxyHost, *authenticator);
}

}  // namespace marovia
