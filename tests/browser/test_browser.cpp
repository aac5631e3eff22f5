// The browser views over the real engine against the stand-in service: the enhanced
// view's user-agent token, its keys, and that nothing of the token is left behind.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "browser/browser_view.h"
#include "browser/quotes_view_settings.h"
#include "tests/fakes/newsdesk_process.h"

namespace marovia::testing {
namespace {

class BrowserTest : public ::testing::Test {
 protected:
  BrowserView* Make(BrowserKind kind, const char* name) {
    BrowserView* view = webEngineBrowsers()(kind, QString::fromLatin1(name), &window);
    view->widget()->resize(400, 300);
    return view;
  }
  // Waits until the page at path (with query) has run its load handler.
  bool Loaded(const std::string& page) {
    return QTest::qWaitFor(
        [&] {
          return !service.LogLinesWith({"\"path\":\"/loaded\"", page}).empty();
        },
        20000);
  }
  static QVariant Evaluate(QWebEngineView& view, const QString& script) {
    QVariant result;
    bool done = false;
    view.page()->runJavaScript(script, [&](const QVariant& v) {
      result = v;
      done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000)) return {};
    return result;
  }

  NewsdeskProcess service;
  QWidget window;
};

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
  const std::string token(kDefaultCredit.substr(1));
  const auto quotesRequests = service.LogLinesWith({"\"path\":\"/getflash.htm\""});
  const auto channelRequests = service.LogLinesWith({"\"path\":\"/user/NewsList.aspx\""});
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
  Evaluate(*view, QStringLiteral("window.keysSeen = []; document.addEventListener('keydown', e => "
                                 "{ if (e.key.length === 1) window.keysSeen.push((e.ctrlKey ? 'C-' : '') + "
                                 "e.key.toLowerCase()); });"));
  view->setFocus();
  QWidget* target = view->focusProxy() != nullptr ? view->focusProxy() : view;
  const int windowsBefore = static_cast<int>(QApplication::topLevelWidgets().size());
  QTest::keyClick(target, Qt::Key_N, Qt::ControlModifier);
  QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(target, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Evaluate(*view, QStringLiteral("window.keysSeen.length")).toInt() >= 2; }, 5000));
  // Ctrl+N never reaches the page; Ctrl+A does, and so does Ctrl+Shift+N.
  EXPECT_EQ(Evaluate(*view, QStringLiteral("window.keysSeen.join(' ')")).toString().toStdString(), "C-a C-n");
  EXPECT_EQ(static_cast<int>(QApplication::topLevelWidgets().size()), windowsBefore);
}

}  // namespace
}  // namespace marovia::testing

// The engine's files go to a home of their own; after the run nothing there may
// mention the token.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QTemporaryDir home;
  for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
    qputenv(var, home.path().toUtf8());
  }
  int result = 0;
  {
    QApplication application(argc, argv);
    result = RUN_ALL_TESTS();
  }
  const QByteArray token = QByteArray(marovia::kDefaultCredit.substr(1).data(),
                                      static_cast<qsizetype>(marovia::kDefaultCredit.size() - 1));
  QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    QFile file(files.next());
    if (file.open(QIODevice::ReadOnly) && file.readAll().contains(token)) {
      std::fprintf(stderr, "FAILED: %s mentions the user-agent token\n", qPrintable(file.fileName()));
      result = 1;
    }
  }
  return result;
}
