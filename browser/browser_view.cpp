#include "browser/browser_view.h"

#include <QChildEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMenu>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "browser/downloads.h"
#include "browser/quotes_view_settings.h"
#include "browser/service_recovery.h"

namespace marovia {
namespace {

// Every view of a kind shares one profile that keeps nothing on disk: the client
// leaves no state behind between runs.
QWebEngineProfile& plainProfile() {
  static QWebEngineProfile* profile = [] {
    auto* p = new QWebEngineProfile(QCoreApplication::instance());  // off the record
    saveDownloadsWhereAsked(*p);
    return p;
  }();
  return *profile;
}

QWebEngineProfile& quotesProfile() {
  static QWebEngineProfile* profile = [] {
    auto* p = new QWebEngineProfile(QCoreApplication::instance());  // off the record
    applyQuotesProfileSettings(*p, QuotesViewSettings{});
    saveDownloadsWhereAsked(*p);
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

// Addresses that a request for a new window hands to the desktop's browser.
bool isForTheDesktop(const QUrl& url) {
  return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

void openSourceWindow(QWebEngineNewWindowRequest& request, QWebEngineView& origin);

class WebEngineBrowserView : public QWebEngineView, public BrowserView {
 public:
  WebEngineBrowserView(QWebEngineProfile& profile, const QString& name, QWidget* parent,
                       ServiceRecovery* recovery)
      : QWebEngineView(parent) {
    setObjectName(name);
    setPage(new QWebEnginePage(&profile, this));
    connect(page(), &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) { openNewWindow(request); });
    if (recovery != nullptr) recovery->watch(*this);
  }

  void navigate(const QString& address) override {
    const QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid()) throw EBrowserError(url.errorString().toStdString());
    load(url);
  }
  void refresh() override { reload(); }
  void stop() override { QWebEngineView::stop(); }
  QWidget* widget() override { return this; }

 protected:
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
  // shown by the client. "View page source" opens a window of the client.
  void openNewWindow(QWebEngineNewWindowRequest& request) {
    const QUrl url = request.requestedUrl();
    if (isSourceOf(url, page()->url())) {
      openSourceWindow(request, *this);
    } else if (isForTheDesktop(url)) {
      QDesktopServices::openUrl(url);
    }
  }
};

// A window of its own with the source of origin's page, in a plain view of the same
// profile (the engine hands over the page it made for the source). Closing it deletes
// it; those left open go when the event loop ends, before the profiles.
void openSourceWindow(QWebEngineNewWindowRequest& request, QWebEngineView& origin) {
  auto* window = new QWidget(nullptr, Qt::Window);
  window->setObjectName(QStringLiteral("SourceWindow"));
  window->setAttribute(Qt::WA_DeleteOnClose);
  const QString title = origin.title().isEmpty() ? origin.url().toDisplayString() : origin.title();
  window->setWindowTitle(QStringLiteral("网页源代码 - %1").arg(title));
  auto* view =
      new WebEngineBrowserView(*origin.page()->profile(), QStringLiteral("SourceView"), window, nullptr);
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
  QuotesView(const QString& name, QWidget* parent, ServiceRecovery* recovery)
      : WebEngineBrowserView(quotesProfile(), name, parent, recovery) {}

 protected:
  // Keys reach the engine through child widgets it creates once a page loads; each
  // is watched as it arrives.
  void childEvent(QChildEvent* event) override {
    if (event->added() && event->child()->isWidgetType()) event->child()->installEventFilter(this);
    WebEngineBrowserView::childEvent(event);
  }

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

BrowserFactory webEngineBrowsers(ServiceRecovery* recovery) {
  return [recovery](BrowserKind kind, const QString& name, QWidget* parent) -> BrowserView* {
    if (kind == BrowserKind::Quotes) return new QuotesView(name, parent, recovery);
    return new WebEngineBrowserView(plainProfile(), name, parent, recovery);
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
