#include "browser/browser_view.h"

#include <QChildEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "browser/downloads.h"
#include "browser/quotes_view_settings.h"
#include "browser/renderer_watchdog.h"
#include "browser/service_page.h"
#include "browser/service_recovery.h"
#include "platform/clock.h"

namespace marovia {
namespace {

// What either profile lets a page do beyond showing itself: no window that the user did
// not ask for with a key or a click (window.open gives null; ServicePage says so once),
// nothing of the clipboard, and no built-in PDF viewer (a large part of the engine that the service's pages
// do not need, on an engine without security support): PDF files are saved where the user chooses, as every
// download is, and opened with the desktop's own viewer.
void restrictPages(QWebEngineProfile& profile) {
  QWebEngineSettings* s = profile.settings();
  s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  profile.scripts()->insert(ServicePage::refusedWindowReporter());
  s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
  s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
  s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
  saveDownloadsWhereAsked(profile);
}

// Every view of a kind shares one profile that keeps nothing on disk: the client
// leaves no state behind between runs.
QWebEngineProfile& plainProfile() {
  static QWebEngineProfile* profile = [] {
    auto* p = new QWebEngineProfile(QCoreApplication::instance());  // off the record
    restrictPages(*p);
    return p;
  }();
  return *profile;
}

QWebEngineProfile& quotesProfile() {
  static QWebEngineProfile* profile = [] {
    auto* p = new QWebEngineProfile(QCoreApplication::instance());  // off the record
    applyQuotesProfileSettings(*p, QuotesViewSettings{});
    restrictPages(*p);
    return p;
  }();
  return *profile;
}

// Entries of the engine's context menu that the views leave out. "Open link in new tab"
// would do what "Open link in new window" does: hand the link to the desktop's browser.
constexpr QWebEnginePage::WebAction kDroppedMenuEntries[] = {QWebEnginePage::OpenLinkInNewTab};

// Whether requested is the source of the page at pageUrl ("view-source:" and the page's
// address), as "View page source" asks for it.
bool isSourceOf(const QUrl& requested, const QUrl& pageUrl) {
  const QString prefix = QStringLiteral("view-source:");
  const QString text = requested.toString(QUrl::FullyEncoded);
  if (!text.startsWith(prefix)) return false;
  return QUrl(text.mid(prefix.size()), QUrl::StrictMode).adjusted(QUrl::RemoveFragment) ==
         pageUrl.adjusted(QUrl::RemoveFragment);
}

void openSourceWindow(QWebEngineNewWindowRequest& request, QWebEngineView& origin,
                      const ServiceOrigin& service);

class WebEngineBrowserView : public QWebEngineView, public BrowserView {
 public:
  WebEngineBrowserView(QWebEngineProfile& profile, const ServiceOrigin& service, const QString& name,
                       QWidget* parent, ServiceRecovery* recovery, const Clock& clock)
      : QWebEngineView(parent), m_service(service), m_page(new ServicePage(profile, service, *this)) {
    setObjectName(name);
    setPage(m_page);
    m_watchdog = new RendererWatchdog(*this, *m_page, clock);
    connect(m_page, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) { openNewWindow(request); });
    connect(m_page, &ServicePage::notice, this, [this](const QString& sentence) {
      if (m_notice) m_notice(sentence);
    });
    if (recovery != nullptr) recovery->watch(*this);
  }

  void navigate(const QString& address) override {
    const QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid()) throw EBrowserError(url.errorString().toStdString());
    m_page->clientLoads();
    m_watchdog->clientLoads();
    load(url);
  }
  void refresh() override {
    m_page->clientLoads();
    if (m_watchdog->failedAddress().isEmpty()) {
      reload();
    } else {
      m_watchdog->retry();
    }
  }
  void stop() override { QWebEngineView::stop(); }
  QWidget* widget() override { return this; }
  void setNoticeHandler(NoticeHandler handler) override { m_notice = std::move(handler); }

 protected:
  // Input reaches the engine through child widgets it creates once a page loads; each
  // is watched as it arrives. The user's own keys and clicks let the page hand one more
  // address to the desktop (service_page.h).
  void childEvent(QChildEvent* event) override {
    if (event->added() && event->child()->isWidgetType()) event->child()->installEventFilter(this);
    QWebEngineView::childEvent(event);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::KeyPress) m_page->allowHandOff();
    return QWebEngineView::eventFilter(watched, event);
  }

  void contextMenuEvent(QContextMenuEvent* event) override {
    QMenu* menu = createStandardContextMenu();  // deletes itself when closed
    for (const QWebEnginePage::WebAction entry : kDroppedMenuEntries) menu->removeAction(pageAction(entry));
    menu->popup(event->globalPos());
  }

  // Every request for a new window is answered in openNewWindow; nothing is left for
  // the engine to open here.
  QWebEngineView* createWindow(QWebEnginePage::WebWindowType) override { return nullptr; }

 private:
  // A link with a target, window.open, a middle or modified click, or "Open link in new
  // window": the address goes to the desktop's browser, so that no other site's page is
  // shown by the client, within the page's limit of hand-offs (service_page.h). "View
  // page source" opens a window of the client.
  void openNewWindow(QWebEngineNewWindowRequest& request) {
    const QUrl url = request.requestedUrl();
    if (isSourceOf(url, page()->url())) {
      openSourceWindow(request, *this, m_service);
    } else {
      m_page->openNewWindow(url);
    }
  }

  ServiceOrigin m_service;
  ServicePage* m_page;
  RendererWatchdog* m_watchdog = nullptr;
  NoticeHandler m_notice;
};

// A window of its own with the source of origin's page, in a plain view of the same
// profile (the engine hands over the page it made for the source). Closing it deletes
// it; those left open go when the event loop ends, before the profiles.
void openSourceWindow(QWebEngineNewWindowRequest& request, QWebEngineView& origin,
                      const ServiceOrigin& service) {
  auto* window = new QWidget(nullptr, Qt::Window);
  window->setObjectName(QStringLiteral("SourceWindow"));
  window->setAttribute(Qt::WA_DeleteOnClose);
  const QString title = origin.title().isEmpty() ? origin.url().toDisplayString() : origin.title();
  window->setWindowTitle(QStringLiteral("网页源代码 - %1").arg(title));
  auto* view = new WebEngineBrowserView(*origin.page()->profile(), service, QStringLiteral("SourceView"),
                                        window, nullptr, systemClock());
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view);
  window->resize(800, 600);
  request.openIn(view->page());
  window->show();
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, window,
                   [window] { delete window; });
}

// The quotes tab's view: its own profile, and Ctrl+N swallowed before the page or the
// engine sees it.
class QuotesView final : public WebEngineBrowserView {
 public:
  QuotesView(const ServiceOrigin& service, const QString& name, QWidget* parent, ServiceRecovery* recovery,
             const Clock& clock)
      : WebEngineBrowserView(quotesProfile(), service, name, parent, recovery, clock) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride || type == QEvent::KeyRelease) &&
        isSwallowedKey(*static_cast<QKeyEvent*>(event))) {
      event->accept();
      return true;
    }
    return WebEngineBrowserView::eventFilter(watched, event);
  }
};

}  // namespace

BrowserFactory webEngineBrowsers(std::string_view serviceBase, ServiceRecovery* recovery,
                                 const Clock* clock) {
  const Clock& crashClock = clock != nullptr ? *clock : systemClock();
  return [service = ServiceOrigin(serviceBase), recovery, &crashClock](BrowserKind kind, const QString& name,
                                                                       QWidget* parent) -> BrowserView* {
    if (kind == BrowserKind::Quotes) return new QuotesView(service, name, parent, recovery, crashClock);
    return new WebEngineBrowserView(plainProfile(), service, name, parent, recovery, crashClock);
  };
}

void navigateTrimmed(BrowserView& view, std::string_view address) {
  const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  std::size_t first = 0;
  while (first < address.size() && isBlank(address[first])) ++first;
  if (first == address.size()) return;
  view.navigate(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())));
}

}  // namespace marovia
