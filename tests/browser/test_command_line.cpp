// The client reads no command line: made as the program makes it, the application
// takes none of Qt's options and the engine none of its switches from argv, while the
// engine's helper processes still start with the client's own switches. And the error
// report's button is Chinese without any catalogue.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <QWindow>

#include "browser/engine_flags.h"
#include "runtime/application.h"
#include "runtime/error_report.h"
#include "runtime/program_arguments.h"
#include "tests/browser/engine_test.h"

namespace marovia::testing {
namespace {

// What the process is started with: each of these changes the window or the engine when
// it reaches Qt.
const char* const kHostileArguments[] = {"marovia",          "-qwindowtitle", "X",
                                         "-qwindowgeometry", "150x90+40+50",  "-reverse",
                                         "--webEngineArgs",  "--lang=en-US",  nullptr};
constexpr int kHostileCount = static_cast<int>(std::size(kHostileArguments)) - 1;

TEST(ProgramArguments, KeepsTheProgramNameAlone) {
  ProgramArguments kept(kHostileCount, kHostileArguments);
  ASSERT_EQ(kept.argc(), 1);
  EXPECT_STREQ(kept.argv()[0], "marovia");
  EXPECT_EQ(kept.argv()[1], nullptr);

  const char* const none[] = {nullptr};
  for (int argc : {0, 1}) {
    ProgramArguments nameless(argc, none);
    ASSERT_EQ(nameless.argc(), 1);
    EXPECT_STREQ(nameless.argv()[0], "marovia");
  }
}

TEST(CommandLine, QtTakesNoOptionFromIt) {
  EXPECT_EQ(QCoreApplication::arguments(), QStringList{QStringLiteral("marovia")});
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
  // -qwindowtitle and -qwindowgeometry act on the first window shown.
  QWidget window;
  window.setWindowTitle(QStringLiteral("Marovia"));
  window.setGeometry(200, 150, 320, 240);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.windowHandle()->title(), QStringLiteral("Marovia"));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Marovia"));
  EXPECT_EQ(window.size(), QSize(320, 240));
  EXPECT_EQ(window.layoutDirection(), Qt::LeftToRight);
}

TEST(CommandLine, TheEngineStartsWithItsOwnSwitchesOnly) {
  QWebEngineView view;
  view.resize(300, 200);
  view.show();
  ASSERT_EQ(SetHtml(view, QStringLiteral("<p>快讯</p>"), QUrl(QStringLiteral("http://127.0.0.1/"))), true);
  EXPECT_GT(view.page()->renderProcessPid(), 0);
  // --lang from the client's switches, not from argv.
  EXPECT_EQ(Evaluate(view, QStringLiteral("navigator.language")), QVariant(QStringLiteral("zh-CN")));
}

TEST(ErrorReport, TheButtonReadsQuedingWithoutACatalogue) {
  QStringList buttons;
  QString title;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    answer.stop();
    title = box->windowTitle();
    for (QAbstractButton* button : box->buttons()) buttons << button->text();
    box->buttons().first()->click();
  });
  answer.start(20);
  showErrorReport("服务器没有响应");
  EXPECT_EQ(buttons, QStringList{QStringLiteral("确定")});
  EXPECT_EQ(title, QStringLiteral("Marovia"));
}

}  // namespace
}  // namespace marovia::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QTemporaryDir home;
  for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
    qputenv(var, home.path().toUtf8());
  marovia::configureBrowserEngine();
  // As the program does, with the options it might be started with.
  marovia::ProgramArguments arguments(marovia::testing::kHostileCount, marovia::testing::kHostileArguments);
  marovia::Application application(arguments.argc(), arguments.argv());
  return RUN_ALL_TESTS();
}
