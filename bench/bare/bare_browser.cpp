// The reference for the start-up benchmark: Qt WebEngine with default
// settings showing the client's seven pages, and nothing else. One window
// with six tabbed views (five news lists and the quotes page) and one hidden
// window with a seventh view on the quotes page. Pages are loaded on the
// client's schedule: the hidden view at once, the six tabs after a delay.
//
//   bare_browser http://HOST:PORT [TAB_DELAY_MS]   (default delay 2000)

#include <QApplication>
#include <QMainWindow>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace marovia::bench {
namespace {

// Window title that bench/startup waits for.
constexpr char kTitle[] = "bare_browser -- seven views";

struct Tab {
  const char* caption;
  const char* channelId;  // empty for the quotes page
};

// The client's tabs, in page order.
constexpr std::array<Tab, 6> kTabs{{
    {"机构动向", "741616810819"},
    {"黑马快报", "797191167624"},
    {"深度调研", "403742972733"},
    {"传闻解读", "473483123559"},
    {"产品介绍", "699085865074"},
    {"行情在线", ""},
}};

QUrl PageOf(const Tab& tab, const QString& base) {
  if (std::string_view(tab.channelId).empty()) return QUrl(base + "/getflash.htm");
  return QUrl(base + "/user/NewsList.aspx?nid=" + QString::fromLatin1(tab.channelId));
}

class BareBrowser {
 public:
  explicit BareBrowser(QString base) : m_base(std::move(base)) {
    auto* tabs = new QTabWidget;  // owned by m_main from here on
    m_main.setCentralWidget(tabs);
    for (std::size_t i = 0; i < kTabs.size(); ++i) {
      m_views[i] = new QWebEngineView;
      tabs->addTab(m_views[i], QString::fromUtf8(kTabs[i].caption));
    }
    m_main.setWindowTitle(QString::fromLatin1(kTitle));
    m_main.setGeometry(265, 156, 805, 567);

    m_hidden.setCentralWidget(m_hiddenView);
    m_hidden.setWindowTitle(QStringLiteral("bare_browser -- hidden"));
    m_hidden.resize(870, 500);
  }

  // The hidden view loads at once, the tabs after tabDelayMs.
  void Start(int tabDelayMs) {
    m_hiddenView->load(QUrl(m_base + "/getflash.htm"));
    m_main.show();
    QTimer::singleShot(tabDelayMs, &m_main, [this] {
      for (std::size_t i = 0; i < kTabs.size(); ++i) m_views[i]->load(PageOf(kTabs[i], m_base));
    });
  }

 private:
  QString m_base;
  QMainWindow m_main;
  std::array<QWebEngineView*, kTabs.size()> m_views{};  // owned by m_main
  QMainWindow m_hidden;
  QWebEngineView* m_hiddenView = new QWebEngineView;  // owned by m_hidden
};

}  // namespace
}  // namespace marovia::bench

int main(int argc, char** argv) {
  using namespace marovia::bench;
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s http://HOST:PORT [TAB_DELAY_MS]\n", argv[0]);
    return 2;
  }
  const QString base = QString::fromLocal8Bit(argv[1]);
  const int delayMs = argc == 3 ? std::atoi(argv[2]) : 2000;
  QApplication app(argc, argv);
  BareBrowser browser(base);
  browser.Start(delayMs);
  return app.exec();
}
