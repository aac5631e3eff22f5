#include "browser/browser_view.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "browser/quotes_view_settings.h"

namespace marovia {
namespace {

// Every view of a kind shares one profile that keeps nothing on disk: the client
// leaves no state behind between runs.
QWebEngineProfile& plainProfile() {
  static QWebEngineProfile* profile = new QWebEngineProfile(QCoreApplication::instance());  // off the record
  return *profile;
}

QWebEngineProfile& quotesProfile() {
  static QWebEngineProfile* profile = [] {
    auto* p = new QWebEngineProfile(QCoreApplication::instance());  // off the record
    applyQuotesProfileSettings(*p, QuotesViewSettings{});
    return p;
  }();
  return *profile;
}

class WebEngineBrowserView : public QWebEngineView, public BrowserView {
 public:
  WebEngineBrowserView(QWebEngineProfile& profile, const QString& name, QWidget* parent)
      : QWebEngineView(parent) {
    setObjectName(name);
    setPage(new QWebEnginePage(&profile, this));
  }

  void navigate(const QString& address) override {
    const QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid()) throw EBrowserError(url.errorString().toStdString());
    load(url);
  }
  void refresh() override { reload(); }
  void stop() override { QWebEngineView::stop(); }
  QWidget* widget() override { return this; }
};

// The quotes tab's view: its own profile, and Ctrl+N swallowed before the page or the
// engine sees it.
class QuotesView final : public WebEngineBrowserView {
 public:
  QuotesView(const QString& name, QWidget* parent) : WebEngineBrowserView(quotesProfile(), name, parent) {}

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

BrowserFactory webEngineBrowsers() {
  return [](BrowserKind kind, const QString& name, QWidget* parent) -> BrowserView* {
    if (kind == BrowserKind::Quotes) return new QuotesView(name, parent);
    return new WebEngineBrowserView(plainProfile(), name, parent);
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
