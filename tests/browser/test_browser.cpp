// The browser views over the real engine against the stand-in service: the quotes
// view's user-agent token and keys, the engine's texts in Chinese, the context menu,
// requests for new windows, and pages coming back after an outage of the service.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <optional>

#include "browser/browser_view.h"
#include "browser/engine_flags.h"
#include "browser/quotes_view_settings.h"
#include "browser/service_recovery.h"
#include "browser/translations.h"
#include "tests/browser/engine_test.h"
#include "tests/fakes/newsdesk_process.h"

namespace marovia::testing {
namespace {

// Each view made here is a child of `window`. Because `window` is declared after `service`, it is
// destroyed first, so the views are gone before the service object is.
class BrowserTest : public ::testing::Test {
 protected:
  // The factory is built with the service base and, when given, the recovery that failed loads
  // register with. The 400×300 size gives pages a real area to lay out in, which Centre's
  // coordinates depend on.
  BrowserView* Make(BrowserKind kind, const char* name, ServiceRecovery* recovery = nullptr) {
    BrowserView* view = webEngineBrowsers(service.Base(), recovery)(kind, QString::fromLatin1(name), &window);
    view->widget()->resize(400, 300);
    return view;
  }
  // The service base with path appended, so Page("/getflash.htm") is the same address the views
  // are sent to.
  QString Page(const std::string& path) const { return QString::fromStdString(service.Base() + path); }
  // Waits until the page at path (with query) has run its load handler.
  bool Loaded(const std::string& page) {
    // A page's load handler shows up as a log line for "/loaded". The line must also hold `page`,
    // so Loaded("741616810819") matches the handler of any page whose query carries that nid.
    const auto loaded = [&] { return !service.LogLinesWith({"\"path\":\"/loaded\"", page}).empty(); };
    return QTest::qWaitFor(loaded, 20000);
  }
  // Clicks and keys need an exposed window. A failed ASSERT here ends only this helper, and the
  // calling test goes on.
  void Show() {
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  NewsdeskProcess service;
  QWidget window;
};

// The credit starts with a space and is only appended. A token that already is the credit comes
// back unchanged, and "Quotes/1" becomes "Quotes/1" followed by the credit.
TEST(QuotesViewSettings, UserAgentToken) {
  EXPECT_EQ(kDefaultCredit.front(), ' ');
  EXPECT_EQ(userAgentToken(kDefaultCredit), std::string(kDefaultCredit));
  EXPECT_EQ(userAgentToken("Quotes/1"), "Quotes/1" + std::string(kDefaultCredit));
}

TEST_F(BrowserTest, OnlyTheQuotesViewCarriesTheCreditToken) {
  BrowserView* quotes = Make(BrowserKind::Quotes, "EmbeddedWB1");
  BrowserView* channel = Make(BrowserKind::Plain, "WebBrowser1");
  quotes->navigate(QString::fromStdString(service.Base() + "/getflash.htm"));
  channel->navigate(QString::fromStdString(service.Base() + "/user/NewsList.aspx?nid=741616810819"));
  ASSERT_TRUE(Loaded("getflash.htm"));
  ASSERT_TRUE(Loaded("741616810819"));
  // The leading space is dropped so the token is found wherever it stands in the logged request.
  const std::string token(kDefaultCredit.substr(1));
  const auto quotesRequests = service.LogLinesWith({"\"path\":\"/getflash.htm\""});
  const auto channelRequests = service.LogLinesWith({"\"path\":\"/user/NewsList.aspx\""});
  // Exactly one request per page, so the check cannot pass on some other request of the same view.
  ASSERT_EQ(quotesRequests.size(), 1u);
  ASSERT_EQ(channelRequests.size(), 1u);
  EXPECT_NE(quotesRequests[0].find(token), std::string::npos) << quotesRequests[0];
  EXPECT_EQ(channelRequests[0].find(token), std::string::npos) << channelRequests[0];
}

TEST_F(BrowserTest, CtrlNIsSwallowedAndCtrlAReachesThePage) {
  BrowserView* quotes = Make(BrowserKind::Quotes, "EmbeddedWB1");
  auto* view = static_cast<QWebEngineView*>(quotes->widget());
  window.resize(400, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  quotes->navigate(QString::fromStdString(service.Base() + "/getflash.htm"));
  ASSERT_TRUE(Loaded("getflash.htm"));
  // Records single-character keys as they reach the page, with "C-" for Ctrl. Ctrl+Shift+N arrives
  // as "N" with ctrlKey set and is lowered, so it records "C-n".
  Evaluate(*view, QStringLiteral("window.keysSeen = []; document.addEventListener('keydown', e => "
                                 "{ if (e.key.length === 1) window.keysSeen.push((e.ctrlKey ? 'C-' : '') + "
                                 "e.key.toLowerCase()); });"));
  view->setFocus();
  // Keys go to the focus proxy when the view has one, as Input() does for mouse events.
  QWidget* target = view->focusProxy() != nullptr ? view->focusProxy() : view;
  const int windowsBefore = static_cast<int>(QApplication::topLevelWidgets().size());
  QTest::keyClick(target, Qt::Key_N, Qt::ControlModifier);
  QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(target, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
  // Waits for two entries because the keys reach the page's script asynchronously. A third entry,
  // a Ctrl+N that got through, would break the joined string below.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Evaluate(*view, QStringLiteral("window.keysSeen.length")).toInt() >= 2; }, 5000));
  // Ctrl+N never reaches the page; Ctrl+A does, and so does Ctrl+Shift+N.
  EXPECT_EQ(Evaluate(*view, QStringLiteral("window.keysSeen.join(' ')")).toString().toStdString(), "C-a C-n");
  // Ctrl+N opened no new top-level window either.
  EXPECT_EQ(static_cast<int>(QApplication::topLevelWidgets().size()), windowsBefore);
}

// The engine's own texts, Qt's texts around it, and Qt's widgets' texts.
TEST_F(BrowserTest, TheEngineSpeaksSimplifiedChinese) {
  BrowserView* view = Make(BrowserKind::Plain, "WebBrowser1");
  // With the service stopped the load fails and the engine shows its own error page, whose text is
  // the first thing checked for Han.
  service.Stop();
  ASSERT_EQ(Load(view, Page("/user/NewsList.aspx?nid=741616810819")), false);
  const QString errorPage = Text(Engine(view));
  EXPECT_TRUE(hasHan(errorPage)) << errorPage.toStdString();

  // A button box made only to read Qt's translated text for Cancel.
  QDialogButtonBox buttons(QDialogButtonBox::Cancel);
  const struct {
    const char* what;
    QString text;
  } texts[] = {
      {"a context menu entry", Engine(view).pageAction(QWebEnginePage::ViewSource)->text()},
      {"a standard button", buttons.button(QDialogButtonBox::Cancel)->text()},
  };
  for (const auto& t : texts) EXPECT_TRUE(hasHan(t.text)) << t.what << ": " << t.text.toStdString();
}

// Every entry of the menu, in each kind of place on a page, is one that does something;
// "Open link in new tab" (what "Open link in new window" does) is left out.
TEST_F(BrowserTest, ContextMenuHasOnlyWorkingEntries) {
  // The window is shown before the view so that clicks reach an exposed page.
  Show();
  BrowserView* view = Make(BrowserKind::Plain, "WebBrowser1");
  view->widget()->show();
  const QString html = QStringLiteral(
      "<body style='margin:0;font-size:20px'>"
      "<a id='link' href='/user/NewsList.aspx?nid=797191167624' style='display:block;height:40px'>频道</a>"
      "<p id='text' style='height:40px'>快讯正文</p>"
      "<img id='image' style='display:block;width:60px;height:40px' "
      "src='data:image/gif;base64,R0lGODlhAQABAIAAAAUEBAAAACwAAAAAAQABAAACAkQBADs='>"
      "<input id='field' style='display:block;width:200px;height:30px'>"
      "<div id='blank' style='height:80px'></div></body>");
  // The base is the service root, so the link's relative href resolves to a service page.
  ASSERT_EQ(SetHtml(Engine(view), html, QUrl(Page("/"))), true);
  // The entries expected on an empty part of the page. The link and image cases expect other
  // entries in place of ViewSource.
  const std::vector<Action> pageEntries = {QWebEnginePage::Back, QWebEnginePage::Forward,
                                           QWebEnginePage::Reload, QWebEnginePage::SavePage,
                                           QWebEnginePage::ViewSource};
  const struct {
    const char* place;
    const char* script;  // run before the click
    std::vector<Action> entries;
  } cases[] = {
      {"blank", "", pageEntries},
      {"link",
       "",
       {QWebEnginePage::Back, QWebEnginePage::Forward, QWebEnginePage::Reload, QWebEnginePage::SavePage,
        QWebEnginePage::OpenLinkInNewWindow, QWebEnginePage::DownloadLinkToDisk,
        QWebEnginePage::CopyLinkToClipboard}},
      {"image",
       "",
       {QWebEnginePage::Back, QWebEnginePage::Forward, QWebEnginePage::Reload, QWebEnginePage::SavePage,
        QWebEnginePage::DownloadImageToDisk, QWebEnginePage::CopyImageToClipboard,
        QWebEnginePage::CopyImageUrlToClipboard}},
      {"text", "getSelection().selectAllChildren(document.getElementById('text'))", {QWebEnginePage::Copy}},
      {"field",
       "",
       {QWebEnginePage::Undo, QWebEnginePage::Redo, QWebEnginePage::Cut, QWebEnginePage::Copy,
        QWebEnginePage::Paste, QWebEnginePage::PasteAndMatchStyle, QWebEnginePage::SelectAll}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place);
    // The script runs before each right click, so only the "text" case has a selection. The
    // trailing 0 gives every script, the empty one included, a plain result to hand back.
    Evaluate(Engine(view), QString::fromLatin1(c.script) + QStringLiteral(";0"));
    QStringList texts;
    // MenuAt maps each menu action to the WebAction whose pageAction it is. Any entry that is no
    // engine action comes back as NoWebAction and makes the list differ.
    EXPECT_EQ(MenuAt(Engine(view), Centre(Engine(view), QString::fromLatin1(c.place)), &texts), c.entries);
    for (const QString& text : texts) EXPECT_TRUE(hasHan(text)) << text.toStdString();
  }
}

// "View page source" opens a window of the client with the page's source, for either
// kind of view (each with its own profile).
TEST_F(BrowserTest, ViewPageSourceOpensAClientWindow) {
  // Catches any address handed to QDesktopServices. The check at the end shows the source was not
  // sent to the desktop's browser.
  DesktopBrowser desktop;
  for (const BrowserKind kind : {BrowserKind::Plain, BrowserKind::Quotes}) {
    // The quotes kind gets its own profile, so both kinds are checked.
    SCOPED_TRACE(kind == BrowserKind::Plain ? "plain" : "quotes");
    BrowserView* view = Make(kind, "View");
    const QString address =
        Page(kind == BrowserKind::Plain ? "/user/NewsList.aspx?nid=403742972733" : "/getflash.htm");
    ASSERT_EQ(Load(view, address), true);
    const QString title = Engine(view).title();
    ASSERT_FALSE(title.isEmpty());
    // The source window is told apart as a visible top-level widget that was not there before the
    // action.
    const QWidgetList before = QApplication::topLevelWidgets();
    Engine(view).page()->triggerAction(QWebEnginePage::ViewSource);
    QWidget* sourceWindow = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!before.contains(w) && w->isVisible()) sourceWindow = w;
          }
          return sourceWindow != nullptr;
        },
        10000));
    EXPECT_TRUE(sourceWindow->windowTitle().contains(title)) << sourceWindow->windowTitle().toStdString();
    auto* source = sourceWindow->findChild<QWebEngineView*>();
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return source->url().toString() == QStringLiteral("view-source:") + address; }, 10000))
        << source->url().toString().toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Text(*source).contains(QStringLiteral("<title>%1</title>").arg(title)); }, 10000))
        << Text(*source).left(400).toStdString();
    // The test then waits for it to leave the top-level list, which shows it went away on close.
    sourceWindow->close();  // and it deletes itself
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !QApplication::topLevelWidgets().contains(sourceWindow); }, 5000));
    // Deleting the widget removes this kind's view before the next kind makes its own.
    delete view->widget();
  }
  EXPECT_EQ(desktop.opened, QStringList());
}

// The entries that save ask where, and save there: the page in the chosen file type
// (with the type's suffix when the name has none), a link's target, an image. A
// cancelled dialog writes nothing.
TEST_F(BrowserTest, SaveEntriesWriteWhereTheUserChose) {
  Show();
  BrowserView* view = Make(BrowserKind::Plain, "WebBrowser1");
  view->widget()->show();
  const QString listPage = Page("/user/NewsList.aspx?nid=473483123559");
  const QString html =
      QStringLiteral(
          "<head><title>保存测试</title></head><body style='margin:0'>"
          "<a id='link' href='%1' style='display:block;height:40px'>频道</a>"
          "<img id='image' style='display:block;width:60px;height:40px' "
          "src='data:image/gif;base64,R0lGODlhAQABAIAAAAUEBAAAACwAAAAAAQABAAACAkQBADs='></body>")
          .arg(listPage);
  const struct {
    const char* what;
    const char* place;  // right-clicked first, when not empty
    Action action;
    const char* filter;  // the file type chosen, when not empty
    const char* name;    // the name typed; none cancels
    const char* file;    // the file expected
    QByteArray content;  // a part of it
  } cases[] = {
      {"page, one file", "", QWebEnginePage::SavePage, "", "page.mhtml", "page.mhtml", "multipart/related"},
      {"page, HTML only", "", QWebEnginePage::SavePage, "*.html", "page.html", "page.html",
       QStringLiteral("<title>保存测试</title>").toUtf8()},
      {"page, HTML only, no suffix", "", QWebEnginePage::SavePage, "*.html", "bare", "bare.html",
       QStringLiteral("<title>保存测试</title>").toUtf8()},
      {"page, cancelled", "", QWebEnginePage::SavePage, "", nullptr, nullptr, {}},
      {"link", "link", QWebEnginePage::DownloadLinkToDisk, "", "list.htm", "list.htm", "<ul class=\"news\">"},
      {"image", "image", QWebEnginePage::DownloadImageToDisk, "", "dot.gif", "dot.gif", "GIF89a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(SetHtml(Engine(view), html, QUrl(Page("/"))), true);
    // Link and image downloads act on the element of the last context menu, so the menu is opened
    // on it first. MenuAt closes it again.
    if (*c.place != '\0') MenuAt(Engine(view), Centre(Engine(view), QString::fromLatin1(c.place)));
    // A fresh folder for each case, removed at the end of the iteration.
    QTemporaryDir folder;
    // A null name gives an empty path, which makes the answerer cancel.
    const QString chosen = c.name != nullptr ? folder.filePath(QString::fromLatin1(c.name)) : QString();
    // The answer is set up before the trigger because the dialog runs its own event loop, inside
    // which the answerer's timer fires.
    FileDialogAnswer answer(QString::fromLatin1(c.filter), chosen);
    Engine(view).page()->triggerAction(c.action);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.answered(); }, 10000));
    EXPECT_TRUE(hasHan(answer.title)) << answer.title.toStdString();
    if (c.file == nullptr) {
      // A cancel has no event to wait for, so half a second passes before the folder must still be
      // empty.
      QTest::qWait(500);
      EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList());
      continue;
    }
    QFile file(folder.filePath(QString::fromLatin1(c.file)));
    // The download may still be writing, so each try closes and reopens the file and reads it
    // whole. For "bare" with the *.html type chosen, the file looked for is "bare.html".
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          file.close();
          return file.open(QIODevice::ReadOnly) && file.readAll().contains(c.content);
        },
        10000))
        << QDir(folder.path()).entryList(QDir::Files).join(u' ').toStdString();
  }
}

// Requests for a new window go to the desktop's browser and open nothing in the client;
// a link without a target loads in the view.
TEST_F(BrowserTest, NewWindowsOpenInTheDesktopBrowser) {
  Show();
  DesktopBrowser desktop;
  BrowserView* view = Make(BrowserKind::Quotes, "EmbeddedWB1");
  view->widget()->show();
  const QString html = QStringLiteral(
      "<body style='margin:0'>"
      "<a id='blank' href='http://news.invalid/a' target='_blank' style='display:block;height:40px'>a</a>"
      "<a id='plain' href='https://news.invalid/b' style='display:block;height:40px'>b</a>"
      "<button id='open' onclick=\"window.open('https://news.invalid/c')\" style='height:40px'>c</button>"
      "<button id='nothing' onclick='window.open()' style='height:40px'>-</button>"
      "<a id='inside' href='/user/NewsList.aspx?nid=699085865074' "
      "style='display:block;height:40px'>d</a></body>");
  const struct {
    const char* what;
    const char* place;
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
    const char* menuEntry;  // or, when set, this entry of the menu there instead of a click
    QStringList opened;
  } cases[] = {
      {"link with a target", "blank", Qt::LeftButton, {}, nullptr, {"http://news.invalid/a"}},
      {"middle click", "plain", Qt::MiddleButton, {}, nullptr, {"https://news.invalid/b"}},
      {"Ctrl+click", "plain", Qt::LeftButton, Qt::ControlModifier, nullptr, {"https://news.invalid/b"}},
      {"Shift+click", "plain", Qt::LeftButton, Qt::ShiftModifier, nullptr, {"https://news.invalid/b"}},
      {"window.open", "open", Qt::LeftButton, {}, nullptr, {"https://news.invalid/c"}},
      {"Open link in new window",
       "plain",
       Qt::RightButton,
       {},
       "OpenLinkInNewWindow",
       {"https://news.invalid/b"}},
      // Nothing to show: nothing opens (the click after it shows that it was handled).
      {"window.open with no address", "nothing", Qt::LeftButton, {}, nullptr, {}},
  };
  // Baselines so that no case may leave an extra engine view or top-level window behind.
  const int views = EngineViews();
  const int windows = static_cast<int>(QApplication::topLevelWidgets().size());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case reloads the page, which puts the view back at Page("/") and clears the menu state
    // of the case before.
    ASSERT_EQ(SetHtml(Engine(view), html, QUrl(Page("/"))), true);
    desktop.opened.clear();
    const QPoint at = Centre(Engine(view), QString::fromLatin1(c.place));
    if (c.menuEntry != nullptr) {
      // The right click picks the link and MenuAt closes the menu. The triggered action then
      // applies to that link.
      MenuAt(Engine(view), at);
      Engine(view).page()->triggerAction(QWebEnginePage::OpenLinkInNewWindow);
    } else {
      Click(Engine(view), c.button, c.modifiers, at);
    }
    // A second window.open click serves as a marker. Once its address arrives, the case's own
    // request has been handled, so "nothing" expects just the marker's address and shows its empty
    // open was handled without effect.
    Click(Engine(view), Qt::LeftButton, {}, Centre(Engine(view), QStringLiteral("open")));
    QStringList expected = c.opened;
    expected << QStringLiteral("https://news.invalid/c");
    EXPECT_TRUE(QTest::qWaitFor([&] { return desktop.opened.size() >= expected.size(); }, 10000));
    EXPECT_EQ(desktop.opened, expected);
    // No request moved the view off its page.
    EXPECT_EQ(Engine(view).url(), QUrl(Page("/")));
  }
  EXPECT_EQ(EngineViews(), views);
  EXPECT_EQ(static_cast<int>(QApplication::topLevelWidgets().size()), windows);

  desktop.opened.clear();
  // The spy exists before the click so the load's end cannot be missed.
  QSignalSpy finished(&Engine(view), &QWebEngineView::loadFinished);
  Click(Engine(view), Qt::LeftButton, {}, Centre(Engine(view), QStringLiteral("inside")));
  EXPECT_EQ(Finished(finished), true);
  EXPECT_EQ(Engine(view).url(), QUrl(Page("/user/NewsList.aspx?nid=699085865074")));
  EXPECT_EQ(desktop.opened, QStringList());
}

// Only errors that mean no answer came count as unreachable. An HTTP status such as 503 is an
// answer, so it counts as false.
TEST(ServiceRecoveryErrors, OnlyLoadsThatGotNoAnswerCount) {
  using Info = QWebEngineLoadingInfo;
  const struct {
    Info::ErrorDomain domain;
    int code;
    bool unreachable;
  } cases[] = {
      {Info::ConnectionErrorDomain, -102, true},  // refused
      {Info::ConnectionErrorDomain, -101, true},  // reset
      {Info::ConnectionErrorDomain, -118, true},  // connection timed out
      {Info::ConnectionErrorDomain, -105, true},  // name not resolved
      {Info::DnsErrorDomain, -806, true},          {Info::InternalErrorDomain, -7, true},  // timed out
      {Info::InternalErrorDomain, -21, true},                                              // network changed
      {Info::HttpErrorDomain, -324, true},     // closed without an answer
      {Info::InternalErrorDomain, -3, false},  // abandoned
      {Info::InternalErrorDomain, -2, false},  // failed
      {Info::HttpErrorDomain, -312, false},    // unsafe port
      {Info::HttpErrorDomain, -320, false},    // invalid response
      {Info::CertificateErrorDomain, -202, false}, {Info::HttpStatusCodeDomain, 404, false},
      {Info::HttpStatusCodeDomain, 503, false},    {Info::NoErrorDomain, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isUnreachable(c.domain, c.code), c.unreachable) << c.domain << " " << c.code;
}

class RecoveryTest : public BrowserTest {
 protected:
  // Counts logged requests for the path, narrowed to lines that also hold `query` when it is
  // given, e.g. Requests("/user/NewsList.aspx", "741616810819").
  int Requests(const std::string& path, const std::string& query = {}) const {
    std::vector<std::string> fragments = {"\"path\":\"" + path + "\""};
    if (!query.empty()) fragments.push_back(query);
    return static_cast<int>(service.LogLinesWith(fragments).size());
  }

  ServiceRecovery recovery{service.Base()};
};

// After the service answers, the views that could not reach it load their pages again,
// once; those that had loaded, even with an HTTP error, are not.
TEST_F(RecoveryTest, ViewsThatFoundNoServiceLoadWhenItAnswers) {
  // Four views: one that loads, one whose page the running service does not have, and two that
  // load while the service is stopped. Only the last two wait.
  BrowserView* loaded = Make(BrowserKind::Plain, "WebBrowser1", &recovery);
  BrowserView* missing = Make(BrowserKind::Plain, "WebBrowser2", &recovery);
  BrowserView* channel = Make(BrowserKind::Plain, "WebBrowser3", &recovery);
  BrowserView* quotes = Make(BrowserKind::Quotes, "EmbeddedWB1", &recovery);
  ASSERT_EQ(Load(loaded, Page("/user/NewsList.aspx?nid=741616810819")), true);
  ASSERT_TRUE(Loaded("741616810819"));
  Load(missing, Page("/nothing.htm"));
  ASSERT_EQ(Requests("/nothing.htm"), 1);
  service.Stop();
  ASSERT_EQ(Load(channel, Page("/user/NewsList.aspx?nid=797191167624")), false);
  ASSERT_EQ(Load(quotes, Page("/getflash.htm")), false);
  EXPECT_EQ(recovery.waitingViews(), 2);
  service.Start();

  // The spies are made before serviceAnswered so the reloads' loadFinished cannot slip past.
  QSignalSpy channelFinished(&Engine(channel), &QWebEngineView::loadFinished);
  QSignalSpy quotesFinished(&Engine(quotes), &QWebEngineView::loadFinished);
  recovery.serviceAnswered();
  EXPECT_EQ(Finished(channelFinished), true);
  EXPECT_EQ(Finished(quotesFinished), true);
  EXPECT_TRUE(Loaded("797191167624"));
  EXPECT_TRUE(Loaded("getflash.htm"));
  EXPECT_EQ(Engine(channel).url(), QUrl(Page("/user/NewsList.aspx?nid=797191167624")));

  recovery.serviceAnswered();  // nothing waits any more
  QTest::qWait(1000);
  // Each page was requested once. The failed pages never reached the stopped service, so their one
  // request is the reload, and the second serviceAnswered added none.
  EXPECT_EQ(Requests("/user/NewsList.aspx", "741616810819"), 1);
  EXPECT_EQ(Requests("/nothing.htm"), 1);
  EXPECT_EQ(Requests("/user/NewsList.aspx", "797191167624"), 1);
  EXPECT_EQ(Requests("/getflash.htm"), 1);
  // Finished took the one signal each spy had, so zero means no second reload happened.
  EXPECT_EQ(channelFinished.size(), 0);
  EXPECT_EQ(quotesFinished.size(), 0);
}

// A reload that finds the service still down waits for the next sign of life; it is
// not retried in a loop.
TEST_F(RecoveryTest, AReloadThatFailsAgainWaitsForTheNextAnswer) {
  BrowserView* channel = Make(BrowserKind::Plain, "WebBrowser1", &recovery);
  service.Stop();
  ASSERT_EQ(Load(channel, Page("/user/NewsList.aspx?nid=403742972733")), false);
  QSignalSpy finished(&Engine(channel), &QWebEngineView::loadFinished);
  recovery.serviceAnswered();
  // The service is still down, so the reload fails. The view then sits waiting, still counted
  // below, rather than retrying.
  EXPECT_EQ(Finished(finished), false);
  QTest::qWait(1500);
  EXPECT_EQ(finished.size(), 0);
  EXPECT_EQ(recovery.waitingViews(), 1);

  // Only the next sign of life, after the service is back, reloads it.
  service.Start();
  recovery.serviceAnswered();
  EXPECT_EQ(Finished(finished), true);
  EXPECT_TRUE(Loaded("403742972733"));
}

// A waiting view that has since loaded another page stays there, and one that was
// closed is forgotten.
TEST_F(RecoveryTest, ViewsThatMovedOnOrWentAwayAreLeftAlone) {
  BrowserView* movedOn = Make(BrowserKind::Plain, "WebBrowser1", &recovery);
  BrowserView* closed = Make(BrowserKind::Quotes, "EmbeddedWB1", &recovery);
  service.Stop();
  ASSERT_EQ(Load(movedOn, Page("/user/NewsList.aspx?nid=741616810819")), false);
  ASSERT_EQ(Load(closed, Page("/getflash.htm")), false);
  // The view is deleted while registered as waiting. serviceAnswered must then leave it out
  // without reloading it.
  delete closed->widget();
  service.Start();
  // A page of the service: the others' sign of life, but not a reason to leave it.
  ASSERT_EQ(Load(movedOn, Page("/user/NewsList.aspx?nid=797191167624")), true);
  recovery.serviceAnswered();
  QTest::qWait(1000);
  EXPECT_EQ(Engine(movedOn).url(), QUrl(Page("/user/NewsList.aspx?nid=797191167624")));
  // Zero requests: neither failed page was retried, and both failed while the service was stopped.
  EXPECT_EQ(Requests("/user/NewsList.aspx", "741616810819"), 0);
  EXPECT_EQ(Requests("/getflash.htm"), 0);
}

// A page of the service that loads in one view is a sign of life for the others; a
// page of another host is not.
TEST_F(RecoveryTest, AServicePageLoadingElsewhereBringsTheOthersBack) {
  BrowserView* first = Make(BrowserKind::Plain, "WebBrowser1", &recovery);
  BrowserView* second = Make(BrowserKind::Quotes, "EmbeddedWB1", &recovery);
  BrowserView* other = Make(BrowserKind::Plain, "WebBrowser2", &recovery);
  service.Stop();
  ASSERT_EQ(Load(first, Page("/user/NewsList.aspx?nid=473483123559")), false);
  ASSERT_EQ(Load(second, Page("/getflash.htm")), false);
  service.Start();
  QSignalSpy firstFinished(&Engine(first), &QWebEngineView::loadFinished);
  QSignalSpy secondFinished(&Engine(second), &QWebEngineView::loadFinished);

  // A page loaded from another host counts as no sign of life, so a second later neither waiting
  // view has reloaded.
  ASSERT_EQ(
      SetHtml(Engine(other), QStringLiteral("<p>x</p>"), QUrl(QStringLiteral("http://elsewhere.invalid/"))),
      true);
  QTest::qWait(1000);
  EXPECT_EQ(firstFinished.size(), 0);
  EXPECT_EQ(secondFinished.size(), 0);

  // A successful load of a service page in `other` reloads both waiting views with no call to
  // serviceAnswered.
  ASSERT_EQ(Load(other, Page("/user/NewsList.aspx?nid=699085865074")), true);
  EXPECT_EQ(Finished(firstFinished), true);
  EXPECT_EQ(Finished(secondFinished), true);
  EXPECT_TRUE(Loaded("473483123559"));
  EXPECT_TRUE(Loaded("getflash.htm"));
}

}  // namespace
}  // namespace marovia::testing

// The engine's files go to a home of their own; after the run nothing there may
// mention the token.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Every home and XDG directory points at one temporary folder, so all the engine's files land
  // where the scan below looks. The folder is removed when `home` goes out of scope at the end of
  // main.
  QTemporaryDir home;
  for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
    qputenv(var, home.path().toUtf8());
  }
  int result = 0;
  {
    marovia::configureBrowserEngine();  // as the client starts it
    QApplication application(argc, argv);
    if (!marovia::installChineseTranslations(application)) return 1;
    result = RUN_ALL_TESTS();
  }
  // The credit without its leading space: size() - 1 bytes from the second character on.
  const QByteArray token = QByteArray(marovia::kDefaultCredit.substr(1).data(),
                                      static_cast<qsizetype>(marovia::kDefaultCredit.size() - 1));
  // Walks every file under the home, hidden ones and subfolders included.
  QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    QFile file(files.next());
    // A file holding the token fails the run even when every test passed.
    if (file.open(QIODevice::ReadOnly) && file.readAll().contains(token)) {
      std::fprintf(stderr, "FAILED: %s mentions the user-agent token\n", qPrintable(file.fileName()));
      result = 1;
    }
  }
  return result;
}
