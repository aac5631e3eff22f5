// The pop-up driven tick by tick with a fixed work area and a manual clock.
#include <QImage>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "windows_fixture.h"

namespace marovia::testing {
namespace {

using namespace std::chrono_literals;

class PopupTest : public WindowsFixture {
 protected:
  void StartLikePoller(const std::string& channel = "797191167624") {
    Form5->Start({channel, "沪指放量上涨", ""});
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) Form5->Timer1Timer();
  }
  // From a start, ticks until the pop-up is in the given phase.
  void ReachPhase(int phase) {
    if (phase == kPhaseSlide) Ticks(100);
    if (phase == kPhaseHold) Ticks(180);
    if (phase == kPhaseFade) {
      RunToFade();
      Ticks(3);
    }
    ASSERT_EQ(Form5->Phase, phase);
  }
  // Slides in and holds until the fade begins.
  void RunToFade() {
    Ticks(180);
    clock.Advance(16s);
    Ticks(1);
    ASSERT_EQ(Form5->Phase, kPhaseFade);
  }
};

TEST_F(PopupTest, StartSetsUpTheSlide) {
  StartLikePoller();
  EXPECT_TRUE(Form5->Timer1->Enabled());
  EXPECT_EQ(Form5->Timer1->Interval(), 1);
  EXPECT_EQ(Form5->Phase, kPhaseSlide);
  EXPECT_EQ(Form5->Top, 1000);
  EXPECT_EQ(Form5->Height, 0);
  EXPECT_EQ(Form5->AlphaBlendValue, 255);
  EXPECT_EQ(Form5->Label1->text(), QStringLiteral("沪指放量上涨"));
  EXPECT_EQ(Form5->ChannelId, "797191167624");
  EXPECT_TRUE(Form5->isVisible());
  EXPECT_EQ(Form5->windowTitle(), QStringLiteral("新消息提示"));
}

// The slide grows the window a pixel a tick until its client area is 154 px tall,
// whatever frame the window system draws around it (offscreen draws a small one).
TEST_F(PopupTest, SlideGrowsUpwardsUntilTheButtonIsWhole) {
  StartLikePoller();
  int ticks = 0;
  while (Form5->Phase == kPhaseSlide && ticks < 400) {
    Ticks(1);
    ++ticks;
    ASSERT_EQ(Form5->Height, ticks);
    ASSERT_EQ(Form5->Top + Form5->Height, 1000);
    ASSERT_EQ(Form5->Left, 1280 - Form5->Width - 1);
  }
  ASSERT_EQ(Form5->Phase, kPhaseHold);
  const QRect frame = Form5->frameGeometry();
  EXPECT_EQ(Form5->size(), QSize(275, 154));
  EXPECT_TRUE(Form5->rect().contains(Form5->Button1->geometry()));
  EXPECT_EQ(frame, QRect(Form5->Left, Form5->Top, Form5->Width, Form5->Height));
  EXPECT_EQ(Form5->HoldStart, clock.now);
  EXPECT_TRUE(Form5->BottomLineDrawn());
}

TEST_F(PopupTest, PaintDrawsTheOutlineAlongTheLeftAndTopEdges) {
  StartLikePoller();
  Ticks(180);
  QCoreApplication::processEvents();  // the window system's resize arrives
  const QImage image = Form5->grab().toImage();
  EXPECT_EQ(image.pixelColor(0, 100), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(100, 0), QColor(Qt::black));
  EXPECT_NE(image.pixelColor(100, 100), QColor(Qt::black));
}

TEST_F(PopupTest, StandsOnTheWorkAreasCornerWhereverThePanelsAre) {
  for (const WorkArea area :
       {WorkArea{0, 40, 1280, 1040}, WorkArea{64, 0, 1280, 1024}, WorkArea{1280, 0, 2560, 980}}) {
    SCOPED_TRACE(area.left * 10000 + area.top);
    workArea.area = area;
    StartLikePoller();
    Ticks(154);
    EXPECT_EQ(Form5->frameGeometry().bottom() + 1, area.bottom);
    EXPECT_EQ(Form5->frameGeometry().right() + 1, area.right - 1);
  }
}

TEST_F(PopupTest, HoldEndsOnFirstTickAfterSixteenSeconds) {
  StartLikePoller();
  Ticks(180);
  ASSERT_EQ(Form5->Phase, kPhaseHold);
  clock.Advance(15999ms);
  Ticks(1);
  EXPECT_EQ(Form5->Phase, kPhaseHold);
  clock.Advance(1ms);
  Ticks(1);
  EXPECT_EQ(Form5->Phase, kPhaseFade);
}

TEST_F(PopupTest, HoldGoesOnWhenTheSecondsFieldWrapsUnseen) {
  StartLikePoller();
  Ticks(180);
  clock.Advance(61s);  // no tick between 16 and 59 seconds: the field reads 1
  Ticks(1);
  EXPECT_EQ(Form5->Phase, kPhaseHold);
  clock.Advance(15s);
  Ticks(1);
  EXPECT_EQ(Form5->Phase, kPhaseFade);
}

TEST_F(PopupTest, FadeTakesFiftyOneStepsThenSwitchesThePollerOn) {
  StartLikePoller();
  RunToFade();
  Form1->Timer1->SetEnabled(false);
  for (int step = 1; step <= 50; ++step) {
    Ticks(1);
    ASSERT_EQ(Form5->AlphaBlendValue, 255 - 5 * step);
    ASSERT_TRUE(Form5->Timer1->Enabled());
    ASSERT_FALSE(Form1->Timer1->Enabled());
  }
  EXPECT_TRUE(Form5->AlphaBlend);
  Ticks(1);
  EXPECT_EQ(Form5->AlphaBlendValue, 0);
  EXPECT_FALSE(Form5->Timer1->Enabled());
  EXPECT_TRUE(Form1->Timer1->Enabled());
  EXPECT_FALSE(Form5->isVisible());  // a transparent window would still take clicks
  EXPECT_EQ(Form5->Phase, kPhaseFade);
  EXPECT_EQ(Form5->Label1->text(), QStringLiteral("沪指放量上涨"));
  EXPECT_DOUBLE_EQ(Form5->windowOpacity(), 0.0);
}

TEST_F(PopupTest, RestartAfterAFinishedFadeIsOpaqueAtOnce) {
  StartLikePoller();
  RunToFade();
  Ticks(51);
  StartLikePoller("403742972733");
  EXPECT_EQ(Form5->AlphaBlendValue, 255);
  EXPECT_DOUBLE_EQ(Form5->windowOpacity(), 1.0);
  EXPECT_EQ(Form5->Phase, kPhaseSlide);
  EXPECT_EQ(Form5->Height, 0);
  EXPECT_EQ(Form5->ChannelId, "403742972733");
}

TEST_F(PopupTest, CloseInEveryPhaseStopsTheTimerAndSwitchesThePollerOn) {
  for (const int phase : {kPhaseSlide, kPhaseHold, kPhaseFade}) {
    SCOPED_TRACE(phase);
    StartLikePoller();
    ReachPhase(phase);
    Form1->Timer1->SetEnabled(false);
    Form5->close();
    EXPECT_FALSE(Form5->isVisible());
    EXPECT_FALSE(Form5->Timer1->Enabled());
    EXPECT_TRUE(Form1->Timer1->Enabled());
    EXPECT_EQ(Form5->Phase, phase);  // kept as it was
  }
}

TEST_F(PopupTest, ClickOpensTheChannelInEveryPhase) {
  struct Case {
    int phase;
    const char* channel;
    int page;
    const char* browser;
  };
  for (const Case c : {Case{kPhaseSlide, "741616810819", 0, "WebBrowser1"},
                       Case{kPhaseHold, "403742972733", 2, "WebBrowser5"},
                       Case{kPhaseFade, "699085865074", 4, "WebBrowser3"}}) {
    SCOPED_TRACE(c.channel);
    Form1->PageControl1->setCurrentIndex(5);
    StartLikePoller(c.channel);
    ReachPhase(c.phase);
    Form1->Timer1->SetEnabled(false);
    browsers.Clear();
    QTest::mouseClick(Form5->Button1, Qt::LeftButton);
    EXPECT_EQ(browsers.calls, std::vector<std::string>{std::string(c.browser) + " Refresh"});
    EXPECT_EQ(Form1->PageControl1->currentIndex(), c.page);
    EXPECT_FALSE(Form5->isVisible());
    EXPECT_FALSE(Form5->Timer1->Enabled());
    EXPECT_TRUE(Form1->Timer1->Enabled());
    EXPECT_EQ(Form1->windowState(), Qt::WindowNoState);
  }
}

TEST_F(PopupTest, ClickWithAnUnknownChannelOnlyRestoresAndCloses) {
  for (const char* channel : {"", "74161681081", "000000000000"}) {
    SCOPED_TRACE(channel);
    Form1->PageControl1->setCurrentIndex(3);
    StartLikePoller(channel);
    browsers.Clear();
    Form5->Label1Click();
    EXPECT_TRUE(browsers.calls.empty());
    EXPECT_EQ(Form1->PageControl1->currentIndex(), 3);
    EXPECT_FALSE(Form5->isVisible());
  }
}

TEST_F(PopupTest, RefusedRefreshKeepsThePopupOpenAndReports) {
  StartLikePoller("473483123559");
  browsers.refuseNext = {"WebBrowser6"};
  QTest::mouseClick(Form5->Button1, Qt::LeftButton);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(Form5->isVisible());
  EXPECT_TRUE(Form5->Timer1->Enabled());
  EXPECT_NE(Form1->PageControl1->currentIndex(), 3);
}

TEST_F(PopupTest, DragOnlyWhileTheTimerIsOff) {
  StartLikePoller();
  Ticks(180);
  const QPoint before = Form5->pos();
  QTest::mousePress(Form5, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseMove(Form5, QPoint(45, 25));
  QTest::mouseRelease(Form5, Qt::LeftButton, {}, QPoint(45, 25));
  EXPECT_EQ(Form5->pos(), before);

  Form5->Timer1->SetEnabled(false);
  QTest::mousePress(Form5, Qt::LeftButton, {}, QPoint(5, 5));
  QMouseEvent move(QEvent::MouseMove, QPointF(45, 25), Form5->mapToGlobal(QPointF(45, 25)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Form5, &move);
  QTest::mouseRelease(Form5, Qt::LeftButton, {}, QPoint(45, 25));
  EXPECT_EQ(Form5->pos(), before + QPoint(40, 20));

  // A press on the text goes to the text: it opens the channel and drags nothing.
  const QPoint moved = Form5->pos();
  QTest::mousePress(Form5->Label1, Qt::LeftButton, {}, QPoint(5, 5));
  QMouseEvent dragOnLabel(QEvent::MouseMove, QPointF(45, 25), Form5->Label1->mapToGlobal(QPointF(45, 25)),
                          Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Form5->Label1, &dragOnLabel);
  EXPECT_EQ(Form5->pos(), moved);
  QTest::mouseRelease(Form5->Label1, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(Form5->isVisible());
}

}  // namespace
}  // namespace marovia::testing
