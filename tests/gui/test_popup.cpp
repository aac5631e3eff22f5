// The pop-up driven step by step with a fixed work area and a manual clock.
#include <QImage>
#include <QPushButton>
#include <QTest>

#include "core/channels.h"
#include "windows_fixture.h"

namespace marovia::testing {
namespace {

using namespace std::chrono_literals;

// Drives the pop-up by calling its animation tick directly and moving the fixture's manual clock,
// so no real timer runs. The default work area puts the pop-up's corner at right 1280 and bottom
// 1000.
class PopupTest : public WindowsFixture {
 protected:
  void startLikePoller(const std::string& channel = "797191167624") {
    // Starts the pop-up the way the poller does, with a channel id, a text and an empty third
    // field.
    popup().start({channel, "沪指放量上涨", ""});
  }
  void steps(int n) {
    for (int i = 0; i < n; ++i) popup().onAnimationTick();
  }
  // From a start, steps until the pop-up is in the given phase.
  void reachPhase(Phase phase) {
    // The slide needs 153 steps: the height starts at frame + 1 and ends at frame + 154. So 100
    // steps stays inside the slide and 180 is already in the hold.
    if (phase == Phase::Slide) steps(100);
    if (phase == Phase::Hold) steps(180);
    // Reaches the fade and takes 3 of its 51 steps, so the pop-up is still fading.
    if (phase == Phase::Fade) {
      runToFade();
      steps(3);
    }
    ASSERT_EQ(popup().state().phase, phase);
  }
  // Slides in and holds until the fade begins.
  void runToFade() {
    // The first step taken 16 s or more into the hold starts the fade.
    steps(180);
    clock.advance(16s);
    steps(1);
    ASSERT_EQ(popup().state().phase, Phase::Fade);
  }
  QPushButton* openButton() { return child<QPushButton>(popup(), "Button1"); }
  QWidget* text() { return child<QWidget>(popup(), "Label1"); }
};

TEST_F(PopupTest, StartSetsUpTheSlide) {
  startLikePoller();
  EXPECT_TRUE(popup().isAnimating());
  EXPECT_EQ(popup().state().phase, Phase::Slide);
  // The slide starts with its top on the work area's bottom, 1000, and no height yet, fully
  // opaque.
  EXPECT_EQ(popup().state().top, 1000);
  EXPECT_EQ(popup().state().height, 0);
  EXPECT_EQ(popup().state().opacity, 255);
  EXPECT_EQ(popup().text(), QStringLiteral("沪指放量上涨"));
  EXPECT_EQ(popup().channelId(), "797191167624");
  EXPECT_TRUE(popup().isVisible());
  EXPECT_EQ(popup().windowTitle(), QStringLiteral("新消息提示"));
}

// The slide grows the window a pixel a step until its client area is 154 px tall,
// whatever frame the window system draws around it (offscreen draws a small one). It
// never asks for less than the frame with one row of client area: the frame is known
// once the window is shown, and from the next step on the slide starts from there.
TEST_F(PopupTest, SlideGrowsUpwardsUntilTheButtonIsWhole) {
  startLikePoller();
  // The frame height is the frame geometry's height minus the client height.
  const int frameHeight = popup().frameGeometry().height() - popup().height();
  ASSERT_GT(frameHeight, 0);
  const PopupState& s = popup().state();
  int count = 0;
  // The 400-step cap stops the loop if the phase never leaves Slide.
  while (s.phase == Phase::Slide && count < 400) {
    steps(1);
    ++count;
    // The first step already gives frame + 2: the slide starts from frame + 1, one row of client
    // area, and grows one pixel a step.
    ASSERT_EQ(s.height, frameHeight + 1 + count);
    ASSERT_EQ(s.top + s.height, 1000);
    ASSERT_EQ(s.left, 1280 - s.width - 1);
  }
  ASSERT_EQ(s.phase, Phase::Hold);
  EXPECT_EQ(popup().size(), QSize(275, 154));
  EXPECT_TRUE(popup().rect().contains(openButton()->geometry()));
  EXPECT_EQ(popup().frameGeometry(), QRect(s.left, s.top, s.width, s.height));
  EXPECT_EQ(s.holdStart, clock.time);
  EXPECT_TRUE(popup().bottomLineDrawn());
}

TEST_F(PopupTest, PaintDrawsTheOutlineAlongTheLeftAndTopEdges) {
  startLikePoller();
  steps(180);
  // Lets the resize reach the widget, so the grab sees the full 275 x 154 window.
  QCoreApplication::processEvents();  // the window system's resize arrives
  const QImage image = popup().grab().toImage();
  EXPECT_EQ(image.pixelColor(0, 100), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(100, 0), QColor(Qt::black));
  EXPECT_NE(image.pixelColor(100, 100), QColor(Qt::black));
}

TEST_F(PopupTest, StandsOnTheWorkAreasCornerWhereverThePanelsAre) {
  for (const WorkArea area :
       {WorkArea{0, 40, 1280, 1040}, WorkArea{64, 0, 1280, 1024}, WorkArea{1280, 0, 2560, 980}}) {
    // Packs left and top into one trace number, e.g. 64 * 10000 + 0 = 640000.
    SCOPED_TRACE(area.left * 10000 + area.top);
    workArea.area = area;
    startLikePoller();
    steps(180);
    // QRect's bottom() and right() are inclusive, hence the + 1.
    EXPECT_EQ(popup().frameGeometry().bottom() + 1, area.bottom);
    EXPECT_EQ(popup().frameGeometry().right() + 1, area.right - 1);
  }
}

TEST_F(PopupTest, HoldEndsOnFirstStepAfterSixteenSeconds) {
  startLikePoller();
  steps(180);
  ASSERT_EQ(popup().state().phase, Phase::Hold);
  // The boundary: 15999 ms keeps the hold, and the next millisecond, 16000 in all, starts the
  // fade.
  clock.advance(15999ms);
  steps(1);
  EXPECT_EQ(popup().state().phase, Phase::Hold);
  clock.advance(1ms);
  steps(1);
  EXPECT_EQ(popup().state().phase, Phase::Fade);
}

TEST_F(PopupTest, HoldGoesOnWhenTheSecondsFieldWrapsUnseen) {
  startLikePoller();
  steps(180);
  // At 61 s the seconds field reads 1, so only 1 s looks elapsed and the hold goes on. After 15
  // more seconds, 76 in all, it reads 16 and the fade starts.
  clock.advance(61s);  // no step between 16 and 59 seconds: the field reads 1
  steps(1);
  EXPECT_EQ(popup().state().phase, Phase::Hold);
  clock.advance(15s);
  steps(1);
  EXPECT_EQ(popup().state().phase, Phase::Fade);
}

TEST_F(PopupTest, FadeTakesFiftyOneStepsThenLeavesTheScreenAndThePollerGoesOn) {
  startLikePoller();
  runToFade();
  for (int step = 1; step <= 50; ++step) {
    steps(1);
    // Each fade step takes 5 off the opacity: 255 - 5 * 50 = 5 after 50 steps, and the window's
    // opacity is that value over 255.
    ASSERT_EQ(popup().state().opacity, 255 - 5 * step);
    ASSERT_DOUBLE_EQ(popup().windowOpacity(), (255 - 5 * step) / 255.0);
    ASSERT_TRUE(popup().isAnimating());
    ASSERT_FALSE(alerts().isPolling());
  }
  EXPECT_TRUE(popup().state().layered);
  // The 51st step reaches 0. The animation ends, the pop-up hides and the poller resumes, while
  // the phase and text stay as they were.
  steps(1);
  EXPECT_EQ(popup().state().opacity, 0);
  EXPECT_FALSE(popup().isAnimating());
  EXPECT_TRUE(alerts().isPolling());
  EXPECT_FALSE(popup().isVisible());  // a transparent window would still take clicks
  EXPECT_EQ(popup().state().phase, Phase::Fade);
  EXPECT_EQ(popup().text(), QStringLiteral("沪指放量上涨"));
}

TEST_F(PopupTest, RestartAfterAFinishedFadeIsOpaqueAtOnce) {
  startLikePoller();
  runToFade();
  steps(51);
  startLikePoller("403742972733");
  // A new start resets the opacity to 255 at once instead of carrying over the finished fade's 0.
  EXPECT_EQ(popup().state().opacity, 255);
  EXPECT_DOUBLE_EQ(popup().windowOpacity(), 1.0);
  EXPECT_EQ(popup().state().phase, Phase::Slide);
  // The frame is known now: the slide starts with one row of client area under it.
  EXPECT_EQ(popup().state().height, popup().frameGeometry().height() - popup().height() + 1);
  EXPECT_EQ(popup().state().top + popup().state().height, 1000);
  EXPECT_EQ(popup().channelId(), "403742972733");
  EXPECT_TRUE(popup().isVisible());
}

TEST_F(PopupTest, CloseInEveryPhaseStopsTheAnimationAndThePollerGoesOn) {
  for (const Phase phase : {Phase::Slide, Phase::Hold, Phase::Fade}) {
    SCOPED_TRACE(static_cast<int>(phase));
    startLikePoller();
    reachPhase(phase);
    popup().close();
    EXPECT_FALSE(popup().isVisible());
    EXPECT_FALSE(popup().isAnimating());
    EXPECT_TRUE(alerts().isPolling());
    // Closing stops the animation and switches the poller back on, whatever the phase.
    EXPECT_EQ(popup().state().phase, phase);  // kept as it was
  }
}

TEST_F(PopupTest, ClickOpensTheChannelInEveryPhase) {
  struct Case {
    Phase phase;
    const char* channel;
    int page;
    const char* browser;
  };
  // Each case names the channel's page and the browser the click must refresh.
  for (const Case c : {Case{Phase::Slide, "741616810819", 0, "WebBrowser1"},
                       Case{Phase::Hold, "403742972733", 2, "WebBrowser5"},
                       Case{Phase::Fade, "699085865074", 4, "WebBrowser3"}}) {
    SCOPED_TRACE(c.channel);
    // Selecting the quotes page and minimising the main window first makes the page switch and the
    // restore observable.
    tabs().setCurrentIndex(kQuotesPage);
    mainWindow().showMinimized();
    startLikePoller(c.channel);
    reachPhase(c.phase);
    browsers.clear();
    QTest::mouseClick(openButton(), Qt::LeftButton);
    EXPECT_EQ(browsers.calls, std::vector<std::string>{std::string(c.browser) + " Refresh"});
    EXPECT_EQ(tabs().currentIndex(), c.page);
    EXPECT_FALSE(popup().isVisible());
    EXPECT_FALSE(popup().isAnimating());
    EXPECT_TRUE(alerts().isPolling());
    EXPECT_EQ(mainWindow().windowState(), Qt::WindowNoState);
    EXPECT_TRUE(mainWindow().isVisible());
  }
}

TEST_F(PopupTest, ClickWithAnUnknownChannelOnlyRestoresAndCloses) {
  // None of these ids matches a channel: an empty one, one a digit short of a known id, and a
  // string of zeros.
  for (const char* channel : {"", "74161681081", "000000000000"}) {
    SCOPED_TRACE(channel);
    tabs().setCurrentIndex(3);
    startLikePoller(channel);
    browsers.clear();
    // A click on the text opens the channel like the button. With an unknown channel it only
    // closes the pop-up, leaving the tab and views as they were.
    QTest::mouseClick(text(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(browsers.calls.empty());
    EXPECT_EQ(tabs().currentIndex(), 3);
    EXPECT_FALSE(popup().isVisible());
  }
}

TEST_F(PopupTest, RefusedRefreshKeepsThePopupOpenAndReports) {
  startLikePoller("473483123559");
  browsers.refuseNext = {"WebBrowser6"};
  QTest::mouseClick(openButton(), Qt::LeftButton);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(popup().isVisible());
  EXPECT_TRUE(popup().isAnimating());
  // WebBrowser6 belongs to page 3. After the refused refresh the tab has not moved there, and the
  // pop-up stays open.
  EXPECT_NE(tabs().currentIndex(), 3);
}

TEST_F(PopupTest, DragOnlyWhileTheAnimationIsOff) {
  startLikePoller();
  steps(180);
  const QPoint before = popup().pos();
  QTest::mousePress(&popup(), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseMove(&popup(), QPoint(45, 25));
  QTest::mouseRelease(&popup(), Qt::LeftButton, {}, QPoint(45, 25));
  // While the animation runs, a drag leaves the pop-up where it is.
  EXPECT_EQ(popup().pos(), before);

  popup().setAnimating(false);
  QTest::mousePress(&popup(), Qt::LeftButton, {}, QPoint(5, 5));
  // The move event is built by hand so that it carries the left button as held.
  QMouseEvent move(QEvent::MouseMove, QPointF(45, 25), popup().mapToGlobal(QPointF(45, 25)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&popup(), &move);
  QTest::mouseRelease(&popup(), Qt::LeftButton, {}, QPoint(45, 25));
  // The pop-up moves by the drag's offset, (45, 25) - (5, 5) = (40, 20).
  EXPECT_EQ(popup().pos(), before + QPoint(40, 20));

  // A press on the text goes to the text: it opens the channel and drags nothing.
  const QPoint moved = popup().pos();
  QTest::mousePress(text(), Qt::LeftButton, {}, QPoint(5, 5));
  QMouseEvent dragOnText(QEvent::MouseMove, QPointF(45, 25), text()->mapToGlobal(QPointF(45, 25)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(text(), &dragOnText);
  EXPECT_EQ(popup().pos(), moved);
  QTest::mouseRelease(text(), Qt::LeftButton, {}, QPoint(5, 5));
  // Releasing on the text opened the channel, so the pop-up is hidden.
  EXPECT_FALSE(popup().isVisible());
}

}  // namespace
}  // namespace marovia::testing
