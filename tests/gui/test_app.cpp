// The application shell: the error report's "." rule, the handler guard, the window set.
#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>

#include "runtime/application.h"
#include "runtime/tick_timer.h"
#include "runtime/error_report.h"
#include "runtime/handler_guard.h"

namespace marovia::testing {
namespace {

TEST(ErrorReportText, AppendsAFullStopAfterBytesThatSortAfterIt) {
  struct Case { const char* message; const char* shown; };
  for (const Case c : {Case{"", ""}, Case{"Connection refused", "Connection refused."},
                       Case{"HTTP 404", "HTTP 404."}, Case{"Not Found (404) - 'http://h/x'", "Not Found (404) - 'http://h/x'"},
                       Case{"failed (404)", "failed (404)"}, Case{"done.", "done."}, Case{"a,", "a,"},
                       Case{"a-", "a-"}, Case{"a/", "a/."}, Case{"用户名错误", "用户名错误."}, Case{"x ", "x "}}) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(errorReportText(c.message), c.shown);
  }
}

class GuardTest : public ::testing::Test {
 protected:
  GuardTest() { setErrorReportSink([this](const std::string& t) { reports.push_back(t); }); }
  ~GuardTest() override { setErrorReportSink(nullptr); }
  std::vector<std::string> reports;
};

TEST_F(GuardTest, ReportsWhatEscapesAndSkipsTheRest) {
  bool rest = false;
  EXPECT_FALSE(guarded([&] {
    throw Exception("No news");
    rest = true;
  }));
  EXPECT_FALSE(rest);
  EXPECT_FALSE(guarded([] { throw 42; }));
  EXPECT_EQ(reports, (std::vector<std::string>{"No news.", ""}));
}

TEST_F(GuardTest, SilentAbortShowsNothing) {
  EXPECT_FALSE(guarded([] { throw ESilentAbort(); }));
  EXPECT_TRUE(guarded([] {}));
  EXPECT_TRUE(reports.empty());
}

TEST(TTimerTest, EnabledAndIntervalKeepWhatWasSet) {
  TickTimer timer(nullptr, 1, false);
  EXPECT_EQ(timer.Interval(), 1);
  EXPECT_FALSE(timer.Enabled());
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Enabled());
  timer.SetInterval(2000);
  EXPECT_EQ(timer.Interval(), 2000);
  EXPECT_TRUE(timer.Enabled());
}

// A window that records its life in a shared journal.
class JournalForm : public QWidget {
 public:
  JournalForm(std::vector<std::string>& journal, std::string name, bool failCreate)
      : m_journal(journal), m_name(std::move(name)), m_failCreate(failCreate) {
    m_journal.push_back("construct " + m_name);
  }
  ~JournalForm() override { m_journal.push_back("delete " + m_name); }
  void FormCreate() {
    m_journal.push_back("create " + m_name);
    if (m_failCreate) throw Exception("cannot create " + m_name);
    m_journal.push_back("created " + m_name);
  }
  void FormDestroy() { m_journal.push_back("destroy " + m_name); }

 private:
  std::vector<std::string>& m_journal;
  std::string m_name;
  bool m_failCreate;
};

class PlainForm : public QWidget {};

TEST_F(GuardTest, WindowSetIsCreatedInOrderShownAndDestroyedInReverse) {
  auto* app = Application::Instance();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(applicationTitle(), "Marovia");
  std::vector<std::string> journal;
  JournalForm* first = nullptr;
  JournalForm* second = nullptr;
  PlainForm* third = nullptr;
  app->CreateForm(first, journal, "first", false);
  app->CreateForm(second, journal, "second", true);
  app->CreateForm(third);
  EXPECT_FALSE(first->isVisible());
  EXPECT_FALSE(second->isVisible());
  bool mainShown = false;
  QTimer::singleShot(0, app, [&] {
    mainShown = first->isVisible() && !second->isVisible() && !third->isVisible();
    app->Terminate();
  });
  EXPECT_EQ(app->Run(), 0);
  EXPECT_TRUE(mainShown);
  EXPECT_EQ(journal, (std::vector<std::string>{"construct first", "create first", "created first",
                                               "construct second", "create second", "destroy second",
                                               "delete second", "destroy first", "delete first"}));
  EXPECT_EQ(reports, std::vector<std::string>{"cannot create second."});
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(third, nullptr);
}

}  // namespace
}  // namespace marovia::testing
