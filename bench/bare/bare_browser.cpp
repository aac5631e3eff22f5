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

struct Windows {
    QMainWindow main;
    QTabWidget* tabs = new QTabWidget;
    std::array<QWebEngineView*, 6> views{};
    QMainWindow hidden;
    QWebEngineView* hiddenView = new QWebEngineView;
};

void Build(Windows& w) {
    for (std::size_t i = 0; i < w.views.size(); ++i) {
        w.views[i] = new QWebEngineView;
        w.tabs->addTab(w.views[i], QString::fromUtf8(kTabs[i].caption));
    }
    w.main.setCentralWidget(w.tabs);
    w.main.setWindowTitle(QString::fromLatin1(kTitle));
    w.main.setGeometry(265, 156, 805, 567);

    w.hidden.setCentralWidget(w.hiddenView);
    w.hidden.setWindowTitle(QStringLiteral("bare_browser -- hidden"));
    w.hidden.resize(870, 500);
}

QUrl PageOf(const Tab& tab, const QString& base) {
    if (*tab.channelId == '\0') return QUrl(base + "/getflash.htm");
    return QUrl(base + "/user/NewsList.aspx?nid=" + QString::fromLatin1(tab.channelId));
}

void LoadTabs(Windows& w, const QString& base) {
    for (std::size_t i = 0; i < kTabs.size(); ++i) w.views[i]->load(PageOf(kTabs[i], base));
}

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

    Windows w;
    Build(w);
    w.hiddenView->load(QUrl(base + "/getflash.htm"));
    w.main.show();
    QTimer::singleShot(delayMs, [&w, base] { LoadTabs(w, base); });
    return app.exec();
}
