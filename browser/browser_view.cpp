#include "browser/web_browser.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "browser/enhanced_settings.h"

namespace marovia {
namespace {

// Every view of a kind shares one profile that keeps nothing on disk: the client
// leaves no state behind between runs.
QWebEngineProfile& PlainProfile() {
  static QWebEngineProfile* profile = new QWebEngineProfile(QCoreApplication::instance());  // off the record
  return *profile;
}

QWebEngineProfile& EnhancedProfile() {
  static QWebEngineProfile* profile = [] {
    auto* p = new QWebEngineProfile(QCoreApplication::instance());  // off the record
    ApplyEnhancedProfileSettings(*p, TEmbeddedWBSettings{});
    return p;
  }();
  return *profile;
}

class TWebBrowser : public QWebEngineView, public IWebBrowser {
 public:
  TWebBrowser(QWebEngineProfile& profile, const QString& name, QWidget* parent) : QWebEngineView(parent) {
    setObjectName(name);
    setPage(new QWebEnginePage(&profile, this));
  }

  void Navigate(const QString& address) override {
    const QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid()) throw EBrowserError(url.errorString().toStdString());
    load(url);
  }
  void Refresh() override { reload(); }
  void Stop() override { stop(); }
  QWidget* Widget() override { return this; }
};

// The enhanced view of the quotes tab: its own profile, and Ctrl+N swallowed before
// the page or the engine sees it.
class TEmbeddedWB final : public TWebBrowser {
 public:
  TEmbeddedWB(const QString& name, QWidget* parent) : TWebBrowser(EnhancedProfile(), name, parent) {}

 protected:
  // Keys reach the engine through child widgets it creates once a page loads; each
  // is watched as it arrives.
  void childEvent(QChildEvent* event) override {
    if (event->added() && event->child()->isWidgetType()) event->child()->installEventFilter(this);
    TWebBrowser::childEvent(event);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride || type == QEvent::KeyRelease) &&
        SwallowedKey(*static_cast<QKeyEvent*>(event))) {
      event->accept();
      return true;
    }
    return TWebBrowser::eventFilter(watched, event);
  }
};

}  // namespace

BrowserFactory WebEngineBrowsers() {
  return [](BrowserKind kind, const QString& name, QWidget* parent) -> IWebBrowser* {
    if (kind == BrowserKind::Enhanced) return new TEmbeddedWB(name, parent);
    return new TWebBrowser(PlainProfile(), name, parent);
  };
}

void NavigateTrimmed(IWebBrowser& view, std::string_view address) {
  const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  std::size_t first = 0;
  while (first < address.size() && isBlank(address[first])) ++first;
  if (first == address.size()) return;
  view.Navigate(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())));
}

}  // namespace marovia
