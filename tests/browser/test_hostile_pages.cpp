// What a page on the service's address can do to the client, through the real engine:
// the test serves its own pages as the service, and a second server stands for another
// site. Nothing of another site loads in a view, permissions are refused, dialogs cannot
// lock the user out, a hung or crashed renderer does not take the news away, and a
// password request asks the user once.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWidget>
#include <chrono>
#include <string>

#include "browser/browser_view.h"
#include "browser/page_dialogs.h"
#include "browser/service_origin.h"
#include "tests/browser/engine_test.h"
#include "tests/fakes/fakes.h"
#include "tests/fakes/page_server.h"

namespace marovia::testing {
namespace {

Reply Html(const std::string& body) { return Reply{200, "text/html; charset=utf-8", body, {}}; }

class HostilePageTest : public ::testing::Test {
 protected:
  HostilePageTest() {
    window.resize(600, 400);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A page's dialogs are asked only in the window the user is looking at.
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  BrowserView* Make(const char* name, BrowserKind kind = BrowserKind::Plain) {
    BrowserView* view = webEngineBrowsers(service.base())(kind, QString::fromLatin1(name), &window);
    view->widget()->resize(600, 400);
    view->widget()->show();
    view->setNoticeHandler([this](const QString& sentence) { notices << sentence; });
    return view;
  }
  QString Page(const std::string& path) const { return QString::fromStdString(service.base() + path); }
  // Another site: another host, another port.
  std::string Elsewhere(const std::string& path) const {
    return "http://localhost:" + std::to_string(elsewhere.port()) + path;
  }
  int Requests(const std::string& path) const { return static_cast<int>(service.requestsTo(path).size()); }
  static QWidget* ErrorPanel(BrowserView* view) {
    return view->widget()->findChild<QWidget*>(QStringLiteral("PageErrorPanel"));
  }
  static bool ShowsErrorPanel(BrowserView* view) {
    QWidget* panel = ErrorPanel(view);
    return panel != nullptr && panel->isVisible();
  }

  PageServer service;
  PageServer elsewhere;
  QWidget window;
  QStringList notices;
};

TEST(ServiceOrigin, SchemeHostAndPortOfTheServiceOnly) {
  const ServiceOrigin origin("http://127.0.0.1:809");
  const struct {
    const char* url;
    bool contained;
  } cases[] = {
      {"http://127.0.0.1:809/user/NewsList.aspx?nid=1", true},
      {"view-source:http://127.0.0.1:809/getflash.htm", true},
      {"blob:http://127.0.0.1:809/0d4e7a2c", true},
      {"http://127.0.0.1:8090/", false},
      {"http://127.0.0.1/", false},
      {"https://127.0.0.1:809/", false},
      {"http://localhost:809/", false},
      {"http://127.0.0.1:809@evil.example/", false},
      {"view-source:http://evil.example/", false},
      {"data:text/html,x", false},
      {"file:///etc/passwd", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(origin.contains(QUrl(QString::fromLatin1(c.url))), c.contained) << c.url;
  EXPECT_TRUE(
      ServiceOrigin("http://news.example").contains(QUrl(QStringLiteral("http://news.example:80/a"))));
}

TEST(DialogRun, OffersToStopFromTheThirdDialogInQuickSuccession) {
  using namespace std::chrono_literals;
  DialogRun run;
  const QUrl page(QStringLiteral("http://127.0.0.1:809/a#x"));
  DialogRun::Clock::time_point t{};
  const struct {
    std::chrono::milliseconds after;  // since the previous dialog closed
    bool offers;
  } dialogs[] = {{0ms, false}, {100ms, false}, {100ms, true}, {4s, true},
                 {6s, false},  {1s, false},    {0ms, true}};
  for (const auto& d : dialogs) {
    t += d.after;
    EXPECT_EQ(run.opens(t), d.offers) << d.after.count();
    run.closed(t, page, false);
  }
  EXPECT_FALSE(run.isStopped(page));
  run.closed(t, page, true);
  EXPECT_TRUE(run.isStopped(QUrl(QStringLiteral("http://127.0.0.1:809/a"))));  // the same page
  EXPECT_FALSE(run.isStopped(QUrl(QStringLiteral("http://127.0.0.1:809/b"))));
}

TEST(PageDialogs, TitleNamesTheHostInChineseAndLongMessagesAreCut) {
  const QUrl origin(QStringLiteral("http://127.0.0.1:809/"));
  for (const PageDialogKind kind :
       {PageDialogKind::Alert, PageDialogKind::Confirm, PageDialogKind::Prompt, PageDialogKind::Leave}) {
    const QString title = pageDialogTitle(kind, origin);
    EXPECT_TRUE(title.startsWith(QStringLiteral("127.0.0.1 "))) << title.toStdString();
    EXPECT_TRUE(hasHan(title)) << title.toStdString();
  }
  EXPECT_EQ(shownMessage(QStringLiteral("短消息")), QStringLiteral("短消息"));
  EXPECT_LE(shownMessage(QString(100000, u'x')).size(), 1001);
}

// A top-level navigation to another site never loads in the view and sends that site
// nothing; a GET goes to the desktop's browser, once per input of the user or load of
// the client; a form that would post elsewhere is not sent, and the view says so.
TEST_F(HostilePageTest, OtherSitesNeverLoadInTheView) {
  DesktopBrowser desktop;
  BrowserView* view = Make("WebBrowser1");
  const std::string other = Elsewhere("");
  service.serve("GET", "/redirect", Reply{302, "text/html", "", {{"Location", Elsewhere("/redirected")}}});
  service.serve(
      "GET", "/start",
      Html(
          "<body style='margin:0'>"
          "<a id='link' href='" +
          other + "/link' style='display:block;height:40px'>外站</a>" + "<form id='search' action='" + other +
          "/search'><input name='q' value='股票'><button id='find' style='height:40px'>搜索</button></form>" +
          "<form id='login' method='post' action='" + other +
          "/post'><input name='password' value='secret'><button id='send' style='height:40px'>登录</button>"
          "</form></body>"));
  const struct {
    const char* what;
    const char* click;    // the element clicked, or
    const char* script;   // the script run, or
    const char* address;  // the address the client loads, after /start
    std::vector<std::string> opened;
    bool noticed;
  } cases[] = {
      {"a link", "link", nullptr, nullptr, {other + "/link"}, true},
      {"a script", nullptr, "location.href = '%1/script'", nullptr, {other + "/script"}, true},
      {"a redirect", nullptr, nullptr, "/redirect", {Elsewhere("/redirected")}, true},
      {"a form with GET", "find", nullptr, nullptr, {other + "/search?q=%E8%82%A1%E7%A5%A8"}, true},
      {"a form with POST", "send", nullptr, nullptr, {}, true},
      {"a script in a loop",
       nullptr,
       "setInterval(() => location.href = '%1/loop', 100)",
       nullptr,
       {other + "/loop"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Load(view, Page("/start")), true);
    desktop.opened.clear();
    notices.clear();
    if (c.click != nullptr) {
      Click(Engine(view), Qt::LeftButton, {}, Centre(Engine(view), QString::fromLatin1(c.click)));
    } else if (c.script != nullptr) {
      Evaluate(Engine(view),
               QString::fromLatin1(c.script).arg(QString::fromStdString(other)) + QStringLiteral(";0"));
    } else {
      view->navigate(Page(c.address));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !notices.isEmpty(); }, 10000));
    QTest::qWait(1500);  // anything more would have come by now
    QStringList expected;
    for (const std::string& address : c.opened) expected << QUrl(QString::fromStdString(address)).toString();
    EXPECT_EQ(desktop.opened, expected);
    for (const QString& notice : notices) EXPECT_TRUE(hasHan(notice)) << notice.toStdString();
    if (c.opened.empty()) {
      ASSERT_FALSE(notices.isEmpty());
      EXPECT_TRUE(notices.first().contains(QStringLiteral("没有发送"))) << notices.first().toStdString();
    }
    EXPECT_EQ(Engine(view).url(), QUrl(Page("/start")));
    EXPECT_EQ(Evaluate(Engine(view), QStringLiteral("document.getElementById('link') !== null")),
              QVariant(true));
  }
  EXPECT_TRUE(elsewhere.requests().empty()) << elsewhere.requests().front().path;
}

// New windows share the navigations' limit: with no input a page gets no window at all
// (window.open gives null, however often it asks) and the view says so once; one click
// hands one address to the desktop, whichever ways the page asks in answer to it.
TEST_F(HostilePageTest, NewWindowsShareTheLimitOfOneHandOffPerInput) {
  DesktopBrowser desktop;
  BrowserView* view = Make("WebBrowser1");
  const std::string other = Elsewhere("");
  service.serve("GET", "/windows",
                Html("<body style='margin:0'><script>window.results = [];"
                     "function loop() { setInterval(() => window.results.push(window.open('" +
                     other +
                     "/popup' + window.results.length) === null), 100); }</script>"
                     "<button id='both' style='height:40px' onclick=\"window.open('" +
                     other + "/window'); location.href = '" + other + "/navigation'\">两个</button></body>"));
  ASSERT_EQ(Load(view, Page("/windows")), true);
  Evaluate(Engine(view), QStringLiteral("loop(); 0"));
  QTest::qWait(3000);
  const QVariantList results = Evaluate(Engine(view), QStringLiteral("window.results")).toList();
  EXPECT_GE(results.size(), 10);
  EXPECT_EQ(results.count(QVariant(true)), results.size()) << "window.open gave the page a window";
  EXPECT_EQ(desktop.opened, QStringList());
  ASSERT_EQ(notices.size(), 1) << notices.join(u'\n').toStdString();
  EXPECT_TRUE(hasHan(notices.first()));
  EXPECT_TRUE(notices.first().contains(QString::fromStdString(other + "/popup")))
      << notices.first().toStdString();

  notices.clear();
  Click(Engine(view), Qt::LeftButton, {}, Centre(Engine(view), QStringLiteral("both")));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !desktop.opened.isEmpty(); }, 10000));
  QTest::qWait(2000);  // the loop goes on meanwhile
  EXPECT_EQ(desktop.opened.size(), 1) << desktop.opened.join(u' ').toStdString();
  EXPECT_EQ(Engine(view).url(), QUrl(Page("/windows")));
  EXPECT_TRUE(elsewhere.requests().empty());
}

// Permissions are refused at once, with no prompt.
TEST_F(HostilePageTest, PermissionRequestsAreRefusedAtOnce) {
  BrowserView* view = Make("WebBrowser1");
  service.serve("GET", "/ask", Html("<p>ask</p>"));
  ASSERT_EQ(Load(view, Page("/ask")), true);
  const struct {
    const char* what;
    const char* script;  // settles window.answer as "verdict:milliseconds"
    const char* verdict;
  } cases[] = {
      {"location",
       "navigator.geolocation.getCurrentPosition(() => settle('granted'), e => settle(e.code === 1 ? "
       "'denied' : "
       "'error ' + e.code))",
       "denied"},
      {"notifications", "Notification.requestPermission().then(p => settle(p))", "denied"},
      {"microphone",
       "navigator.mediaDevices.getUserMedia({audio: true}).then(() => settle('granted'), e => "
       "settle(e.name))",
       "NotAllowedError"},
      {"camera",
       "navigator.mediaDevices.getUserMedia({video: true}).then(() => settle('granted'), e => "
       "settle(e.name))",
       "NotAllowedError"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Evaluate(Engine(view), QStringLiteral("window.answer = null; window.asked = performance.now();"
                                          "window.settle = v => window.answer = v + ':' + "
                                          "Math.round(performance.now() - window.asked);") +
                               QString::fromLatin1(c.script) + QStringLiteral(";0"));
    QString answer;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          answer = Evaluate(Engine(view), QStringLiteral("window.answer")).toString();
          return !answer.isEmpty();
        },
        5000));
    const QStringList parts = answer.split(u':');
    ASSERT_EQ(parts.size(), 2) << answer.toStdString();
    EXPECT_EQ(parts[0], QString::fromLatin1(c.verdict));
    EXPECT_LT(parts[1].toInt(), 1000) << "ms until the page learned it";
  }
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A page's dialogs are Chinese, block the view and nothing else, and from the third in a
// row offer to stop the page's further dialogs, which then return at once.
TEST_F(HostilePageTest, APagesDialogsCanBeStoppedAndNeverBlockTheWindow) {
  BrowserView* view = Make("WebBrowser1");
  auto* other = new QPushButton(QStringLiteral("别处"), &window);
  service.serve("GET", "/loop",
                Html("<script>function loop() { for (let i = 0; i < 50; ++i) alert('第' + i + '条快讯');"
                     " document.title = 'done'; }</script>"));
  ASSERT_EQ(Load(view, Page("/loop")), true);
  std::vector<bool> offered;
  bool viewBlocked = true, windowFree = true;
  DialogAnswerer answerer("PageDialog", [&](QDialog& dialog, int number) {
    auto* stop = dialog.findChild<QCheckBox*>(QStringLiteral("StopDialogs"));
    offered.push_back(stop != nullptr);
    viewBlocked = viewBlocked && !view->widget()->isEnabled();
    windowFree =
        windowFree && other->isEnabled() && QApplication::activeModalWidget() == nullptr && !dialog.isModal();
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("PageDialogMessage"))->text(),
              QStringLiteral("第%1条快讯").arg(number - 1));
    if (number == 3 && stop != nullptr) stop->setChecked(true);
    Press(dialog, QStringLiteral("确定"));
  });
  Evaluate(Engine(view), QStringLiteral("setTimeout(loop, 0); 0"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Engine(view).title() == QStringLiteral("done"); }, 20000));
  EXPECT_EQ(offered, (std::vector<bool>{false, false, true}));
  ASSERT_FALSE(answerer.titles.isEmpty());
  EXPECT_EQ(answerer.titles.first(), QStringLiteral("127.0.0.1 提示"));
  EXPECT_TRUE(viewBlocked);
  EXPECT_TRUE(windowFree);
  EXPECT_TRUE(view->widget()->isEnabled());
}

// A page the user is not looking at gets no dialog and takes no focus: alert returns at
// once, confirm gives false, prompt null, and the page goes on. The current tab of the
// active window still asks.
TEST_F(HostilePageTest, PagesTheUserIsNotLookingAtGetNoDialog) {
  service.serve("GET", "/ask", Html("<p>ask</p>"));
  auto* tabs = new QTabWidget(&window);
  tabs->resize(600, 400);
  BrowserView* views[2];
  for (int i = 0; i < 2; ++i) {
    views[i] = webEngineBrowsers(service.base())(BrowserKind::Plain, QStringLiteral("Tab%1").arg(i), tabs);
    tabs->addTab(views[i]->widget(), QStringLiteral("频道%1").arg(i));
  }
  tabs->show();
  QWidget hiddenWindow;  // as the hidden quotes window
  BrowserView* hidden =
      webEngineBrowsers(service.base())(BrowserKind::Plain, QStringLiteral("Hidden"), &hiddenWindow);
  QWidget otherWindow;  // as another program's
  otherWindow.resize(200, 100);
  for (BrowserView* view : {views[0], views[1], hidden}) ASSERT_EQ(Load(view, Page("/ask")), true);

  const struct {
    const char* what;
    BrowserView* view;
    std::function<void()> arrange;
    int dialogs;
  } cases[] = {
      {"a tab behind the current one", views[1], [&] { tabs->setCurrentIndex(0); }, 0},
      {"the hidden window", hidden, [] {}, 0},
      {"a minimised window", views[0], [&] { window.showMinimized(); }, 0},
      {"another window is active", views[0],
       [&] {
         otherWindow.show();
         otherWindow.activateWindow();
         EXPECT_TRUE(QTest::qWaitForWindowActive(&otherWindow));
       },
       0},
      {"the current tab of the active window", views[0], [] {}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    window.showNormal();
    otherWindow.hide();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    tabs->setCurrentIndex(0);
    c.arrange();
    QWidget* const active = QApplication::activeWindow();
    QWidget* const focus = QApplication::focusWidget();
    DialogAnswerer answerer("PageDialog",
                            [&](QDialog& dialog, int) { Press(dialog, QStringLiteral("确定")); });
    Evaluate(Engine(c.view),
             QStringLiteral(
                 "document.title = ''; setTimeout(() => {"
                 " const t = performance.now(); alert('快讯');"
                 " const answers = [confirm('删除？'), prompt('代码', '600000')];"
                 " document.title = 'answers ' + JSON.stringify([String(answers[0]), String(answers[1]),"
                 " performance.now() - t]);"
                 "}, 0); 0"));
    const QString prefix = QStringLiteral("answers ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Engine(c.view).title().startsWith(prefix); }, 15000));
    const QVariantList result =
        QJsonDocument::fromJson(Engine(c.view).title().mid(prefix.size()).toUtf8()).array().toVariantList();
    ASSERT_EQ(result.size(), 3) << Engine(c.view).title().toStdString();
    EXPECT_EQ(answerer.titles.size(), c.dialogs);
    if (c.dialogs == 0) {
      EXPECT_EQ(result[0], QStringLiteral("false"));
      EXPECT_EQ(result[1], QStringLiteral("null"));
      EXPECT_LT(result[2].toDouble(), 1000) << "ms for the page to go on";
      EXPECT_EQ(QApplication::activeWindow(), active);
      EXPECT_EQ(QApplication::focusWidget(), focus);
    } else {
      EXPECT_EQ(result[0], QStringLiteral("true"));
      EXPECT_EQ(result[1], QStringLiteral("600000"));
    }
  }
  window.showNormal();
}

TEST_F(HostilePageTest, ConfirmAndPromptAnswerThePage) {
  BrowserView* view = Make("WebBrowser1");
  service.serve("GET", "/ask", Html("<p>ask</p>"));
  ASSERT_EQ(Load(view, Page("/ask")), true);
  const struct {
    const char* script;
    const char* button;
    const char* typed;  // into a prompt, when set
    QVariant result;
  } cases[] = {
      {"confirm('删除？')", "确定", nullptr, true},
      {"confirm('删除？')", "取消", nullptr, false},
      {"prompt('代码', '600000')", "确定", nullptr, QStringLiteral("600000")},
      {"prompt('代码', '600000')", "确定", "000001", QStringLiteral("000001")},
      {"prompt('代码', '600000')", "取消", nullptr, QVariant()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.script) + " " + c.button);
    // Ready before the script runs: the dialog may open before the script's own answer
    // comes back (Qt 6.8), and then inside the wait for it.
    DialogAnswerer answerer("PageDialog", [&](QDialog& dialog, int) {
      if (c.typed != nullptr)
        dialog.findChild<QLineEdit*>(QStringLiteral("PageDialogText"))->setText(QString::fromLatin1(c.typed));
      Press(dialog, QString::fromUtf8(c.button));
    });
    Evaluate(Engine(view),
             QStringLiteral("window.result = undefined; setTimeout(() => window.result = %1, 0); 0")
                 .arg(QString::fromLatin1(c.script)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answerer.titles.size() == 1; }, 10000));
    QTest::qWait(300);
    EXPECT_EQ(Evaluate(Engine(view), QStringLiteral("window.result === null ? 'null' : window.result")),
              c.result.isValid() ? c.result : QVariant(QStringLiteral("null")));
  }
}

// A page whose script never ends is found and ended within seconds; the other views'
// pages go on running script all the while, and the hung page shows the error page
// instead of being loaded into the same hang. Its button loads it again.
TEST_F(HostilePageTest, AHungPageEndsAloneAndWaitsForTheUser) {
  bool hang = true;
  service.serve("GET", "/hang", [&hang](const RecordedRequest&) {
    return Html(hang ? "<script>setTimeout(() => { for (;;) {} }, 300)</script><p>hang</p>" : "<p>fine</p>");
  });
  service.serve("GET", "/calm", Html("<p>calm</p>"));
  BrowserView* hung = Make("WebBrowser1");
  BrowserView* calm[] = {Make("WebBrowser2"), Make("WebBrowser3")};
  for (BrowserView* view : calm) ASSERT_EQ(Load(view, Page("/calm")), true);
  ASSERT_EQ(Load(hung, Page("/hang")), true);
  EXPECT_NE(Engine(hung).page()->renderProcessPid(), Engine(calm[0]).page()->renderProcessPid());

  int slowest = 0;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (BrowserView* view : calm) {
          QElapsedTimer answer;
          answer.start();
          EXPECT_EQ(Evaluate(Engine(view), QStringLiteral("1 + 1")), QVariant(2));
          slowest = std::max(slowest, static_cast<int>(answer.elapsed()));
        }
        return ShowsErrorPanel(hung);
      },
      20000));
  EXPECT_LT(slowest, 2000) << "ms for the other pages to answer";
  EXPECT_TRUE(hasHan(ErrorPanel(hung)->findChild<QLabel*>(QStringLiteral("PageErrorText"))->text()));
  QTest::qWait(1000);
  EXPECT_EQ(Requests("/hang"), 1);

  hang = false;
  QSignalSpy finished(&Engine(hung), &QWebEngineView::loadFinished);
  ErrorPanel(hung)->findChild<QPushButton*>(QStringLiteral("RetryButton"))->click();
  EXPECT_EQ(Finished(finished), true);
  EXPECT_FALSE(ShowsErrorPanel(hung));
  EXPECT_EQ(Requests("/hang"), 2);
  EXPECT_TRUE(Text(Engine(hung)).contains(QStringLiteral("fine")));
}

// A renderer that dies has its page loaded again, once; dying again right after shows
// the error page, not a loop. Other views keep theirs.
TEST_F(HostilePageTest, ACrashedPageIsLoadedAgainOnce) {
  service.serve("GET", "/crash", Html("<p>crash</p>"));
  service.serve("GET", "/calm", Html("<p>calm</p>"));
  BrowserView* crashing = Make("WebBrowser1");
  BrowserView* calm = Make("WebBrowser2");
  ASSERT_EQ(Load(calm, Page("/calm")), true);
  ASSERT_EQ(Load(crashing, Page("/crash")), true);
  const qint64 calmRenderer = Engine(calm).page()->renderProcessPid();

  QSignalSpy finished(&Engine(crashing), &QWebEngineView::loadFinished);
  ::kill(static_cast<pid_t>(Engine(crashing).page()->renderProcessPid()), SIGKILL);
  EXPECT_EQ(Finished(finished), true);
  EXPECT_EQ(Requests("/crash"), 2);
  EXPECT_FALSE(ShowsErrorPanel(crashing));

  ::kill(static_cast<pid_t>(Engine(crashing).page()->renderProcessPid()), SIGKILL);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ShowsErrorPanel(crashing); }, 10000));
  QTest::qWait(1500);
  EXPECT_EQ(Requests("/crash"), 2);
  EXPECT_EQ(Engine(calm).page()->renderProcessPid(), calmRenderer);
  EXPECT_EQ(Requests("/calm"), 1);

  // The toolbar's refresh tries again, as the button does.
  crashing->refresh();
  EXPECT_EQ(Finished(finished), true);
  EXPECT_FALSE(ShowsErrorPanel(crashing));
  EXPECT_EQ(Requests("/crash"), 3);
}

// A renderer that dies again and again, however slowly, ends on the error page at its
// third death within five minutes.
TEST_F(HostilePageTest, ARendererDyingThreeTimesShowsTheErrorPageHoweverSlowly) {
  using namespace std::chrono_literals;
  service.serve("GET", "/crash", Html("<p>crash</p>"));
  ManualClock clock;
  BrowserView* view = webEngineBrowsers(service.base(), nullptr, &clock)(
      BrowserKind::Plain, QStringLiteral("WebBrowser1"), &window);
  view->widget()->resize(600, 400);
  view->widget()->show();
  ASSERT_EQ(Load(view, Page("/crash")), true);
  QSignalSpy finished(&Engine(view), &QWebEngineView::loadFinished);
  for (int death = 1; death <= 2; ++death) {
    SCOPED_TRACE(death);
    clock.advance(100s);
    ::kill(static_cast<pid_t>(Engine(view).page()->renderProcessPid()), SIGKILL);
    EXPECT_EQ(Finished(finished), true);
    EXPECT_FALSE(ShowsErrorPanel(view));
  }
  clock.advance(100s);  // 200 s after the first
  ::kill(static_cast<pid_t>(Engine(view).page()->renderProcessPid()), SIGKILL);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ShowsErrorPanel(view); }, 10000));
  QTest::qWait(1000);
  EXPECT_EQ(Requests("/crash"), 3);

  // The user's retry starts the count again; deaths further apart never end on it.
  view->refresh();
  EXPECT_EQ(Finished(finished), true);
  for (int death = 1; death <= 3; ++death) {
    SCOPED_TRACE(death);
    clock.advance(151s);
    ::kill(static_cast<pid_t>(Engine(view).page()->renderProcessPid()), SIGKILL);
    EXPECT_EQ(Finished(finished), true);
    EXPECT_FALSE(ShowsErrorPanel(view));
  }
}

// A page that allocates without end dies at the engine's ceiling, not at the machine's,
// and ends on the error page (the memory it reaches: bench/renderers).
TEST_F(HostilePageTest, AnEndlessAllocationEndsOnTheErrorPage) {
  service.serve("GET", "/grow",
                Html("<p>grow</p><script>const kept = []; setInterval(() => {"
                     " for (let i = 0; i < 50; ++i) kept.push(new Array(100000).fill(Math.random())); }, 50);"
                     "</script>"));
  BrowserView* view = Make("WebBrowser1");
  ASSERT_EQ(Load(view, Page("/grow")), true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ShowsErrorPanel(view); }, 90000));
  EXPECT_EQ(Requests("/grow"), 2);
}

// A server's password request asks the user once per challenge; what is typed reaches
// the server, and Cancel sends nothing more.
TEST_F(HostilePageTest, APasswordRequestAsksTheUserOnce) {
  const std::string expected = "Basic " + QByteArray("alice:秘密").toBase64().toStdString();
  service.serve("GET", "/members", [expected](const RecordedRequest& request) {
    if (request.header("authorization") == expected) return Html("<p>欢迎</p>");
    return Reply{
        401, "text/html; charset=utf-8", "<p>401</p>", {{"WWW-Authenticate", "Basic realm=\"会员区\""}}};
  });
  BrowserView* view = Make("WebBrowser1");
  const struct {
    const char* what;
    bool fill;
    int requests;
    const char* shown;
  } cases[] = {{"cancelled", false, 1, "401"}, {"typed", true, 2, "欢迎"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    service.clear();
    DialogAnswerer answerer("CredentialsDialog", [&](QDialog& dialog, int) {
      if (c.fill) {
        dialog.findChild<QLineEdit*>(QStringLiteral("UserName"))->setText(QStringLiteral("alice"));
        dialog.findChild<QLineEdit*>(QStringLiteral("Password"))->setText(QStringLiteral("秘密"));
      }
      Press(dialog, c.fill ? QStringLiteral("登录") : QStringLiteral("取消"));
    });
    Load(view, Page("/members"));
    QTest::qWait(1000);
    EXPECT_EQ(answerer.titles, QStringList{QStringLiteral("127.0.0.1 要求登录")});
    EXPECT_EQ(Requests("/members"), c.requests);
    EXPECT_TRUE(Text(Engine(view)).contains(QString::fromUtf8(c.shown))) << Text(Engine(view)).toStdString();
  }
}

// Either kind of view offers to save a PDF file, as every download.
TEST_F(HostilePageTest, PdfFilesAreOfferedForSavingInEitherKindOfView) {
  service.serve("GET", "/report.pdf",
                Reply{200, "application/pdf", "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n", {}});
  for (const BrowserKind kind : {BrowserKind::Plain, BrowserKind::Quotes}) {
    SCOPED_TRACE(kind == BrowserKind::Plain ? "plain" : "quotes");
    BrowserView* view = Make("View", kind);
    FileDialogAnswer answer{QString(), QString()};
    view->navigate(Page("/report.pdf"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.answered(); }, 10000));
    EXPECT_TRUE(hasHan(answer.title)) << answer.title.toStdString();
    delete view->widget();
  }
}

}  // namespace
}  // namespace marovia::testing
