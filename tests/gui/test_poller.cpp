// The message poller of the main window against the stand-in service.
#include <QLabel>

#include "core/news_message.h"
#include "tests/fakes/newsdesk_process.h"
#include "windows_fixture.h"

namespace marovia::testing {
namespace {

class PollerTest : public WindowsFixture {
 protected:
  PollerTest() { Build(service.Base()); }

  // The GetNewsList requests the service has seen, by their top argument.
  std::vector<std::string> NewsListRequests() const {
    std::vector<std::string> tops;
    for (const std::string& line : service.LogLinesWith({"\"op\":\"GetNewsList\""})) {
      const auto at = line.find("\"top\":\"") + 7;
      tops.push_back(line.substr(at, line.find('"', at) - at));
    }
    return tops;
  }

  NewsdeskProcess service;
};

TEST_F(PollerTest, StartupReadsTheCursorAndLoadsTheSound) {
  Form1->FormCreate();
  EXPECT_EQ(Form1->NewsTop, "100");
  EXPECT_EQ(Form1->SoundData.size(), 44u + 599000u);
}

TEST_F(PollerTest, NoMessageKeepsTheCursorAndThePoller) {
  Form1->FormCreate();
  Form1->Timer1->SetEnabled(true);
  Form1->Timer1Timer();
  Form1->Timer1Timer();
  EXPECT_EQ(NewsListRequests(), (std::vector<std::string>{"100", "100"}));
  EXPECT_EQ(Form1->NewsTop, "100");
  EXPECT_TRUE(Form1->NewsFields.empty());
  EXPECT_TRUE(Form1->Timer1->Enabled());
  EXPECT_TRUE(sound.plays.empty());
  EXPECT_FALSE(Form5->isVisible());
}

TEST_F(PollerTest, MessageStopsThePollerPlaysAdvancesAndStartsThePopup) {
  Form1->FormCreate();
  Form1->Timer1->SetEnabled(true);
  service.Publish("797191167624", "沪指放量上涨 券商股领涨");
  Form1->Timer1Timer();
  EXPECT_FALSE(Form1->Timer1->Enabled());
  EXPECT_EQ(sound.plays, std::vector<std::size_t>{Form1->SoundData.size()});
  EXPECT_EQ(Form1->NewsTop, "101");
  EXPECT_TRUE(Form5->isVisible());
  EXPECT_TRUE(Form5->Timer1->Enabled());
  EXPECT_EQ(Form5->Phase, kPhaseSlide);
  EXPECT_EQ(Form5->Label1->text(), QStringLiteral("沪指放量上涨 券商股领涨"));
  EXPECT_EQ(Form5->ChannelId, "797191167624");
  EXPECT_EQ(Form5->MessageFlag, "");
  EXPECT_TRUE(errors.empty());

  // The next message is asked for only once the pop-up has switched the poller on.
  Form5->close();
  EXPECT_TRUE(Form1->Timer1->Enabled());
  Form1->Timer1Timer();
  EXPECT_EQ(NewsListRequests(), (std::vector<std::string>{"100", "101"}));
}

TEST_F(PollerTest, RecordsAreShownWhateverTheirShape) {
  Form1->FormCreate();
  struct Case { const char* record; const char* channel; std::string text; const char* flag; };
  const std::vector<Case> cases = {
      {"100,473483123559,传闻：某券商拟合并,VIP", "473483123559", std::string(kMembersOnlyText), "VIP"},
      {"x,741616810819,Market opens", "741616810819", "Market opens", ""},
      {"x,741616810819,text,", "741616810819", "text", ""},
      {"x, 741616810819 , \"a,b c\" ,", "741616810819", "a,b c", ""},
      {"a,,b", "", "b", ""},
      {"lonely", "", "", ""},
  };
  int cursor = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    service.PublishRecord(c.record);
    Form1->Timer1->SetEnabled(true);
    Form1->Timer1Timer();
    ++cursor;
    EXPECT_EQ(Form1->NewsTop, std::to_string(cursor));
    EXPECT_TRUE(Form5->isVisible());
    EXPECT_EQ(Form5->ChannelId, c.channel);
    EXPECT_EQ(Form5->Label1->text().toStdString(), c.text);
    EXPECT_EQ(Form5->MessageFlag, c.flag);
    Form5->close();
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(PollerTest, FailedPollsAreSilentAndKeepTheCursor) {
  Form1->FormCreate();
  service.Publish("741616810819", "不会丢失的消息");
  Form1->Timer1->SetEnabled(true);
  for (const char* mode : {"status:404", "fault", "garbage", "content-type:text/html", "refuse"}) {
    SCOPED_TRACE(mode);
    service.SetFault(mode);
    Form1->Timer1Timer();
    EXPECT_EQ(Form1->NewsTop, "100");
    EXPECT_TRUE(Form1->Timer1->Enabled());
    EXPECT_FALSE(Form5->isVisible());
  }
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(sound.plays.empty());
  service.SetFault("none");
  Form1->Timer1Timer();
  EXPECT_EQ(Form1->NewsTop, "101");
  EXPECT_TRUE(Form5->isVisible());
}

TEST_F(PollerTest, UnknownCursorIsAskedForAgainBeforeAnyPoll) {
  service.Stop();
  Form1->FormCreate();
  EXPECT_EQ(Form1->NewsTop, "");
  Form1->Timer1->SetEnabled(true);
  Form1->Timer1Timer();  // still down
  EXPECT_EQ(Form1->NewsTop, "");
  service.Start();
  Form1->Timer1Timer();  // the cursor comes back; no poll in the same tick
  EXPECT_EQ(Form1->NewsTop, "100");
  EXPECT_TRUE(NewsListRequests().empty());
  Form1->Timer1Timer();
  EXPECT_EQ(NewsListRequests(), std::vector<std::string>{"100"});
  EXPECT_TRUE(errors.empty());
}

TEST_F(PollerTest, CursorTextIsReadInItsAcceptedForms) {
  struct Case { const char* cursor; const char* asked; };
  for (const Case c : {Case{" 41", "41"}, Case{"$10", "16"}, Case{"-7", "-7"}, Case{"2147483647", "2147483647"}}) {
    SCOPED_TRACE(c.cursor);
    Form1->NewsTop = c.cursor;
    Form1->Timer1Timer();
    EXPECT_EQ(NewsListRequests().back(), c.asked);
    EXPECT_EQ(Form1->NewsTop, c.cursor);  // nothing there yet: unchanged
  }
}

}  // namespace
}  // namespace marovia::testing
