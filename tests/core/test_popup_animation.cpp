// The pop-up's slide as a function of the work area and the window manager's frame.
#include <gtest/gtest.h>

#include "core/popup_animation.h"

namespace marovia {
namespace {

using std::chrono::milliseconds;

struct SlideCase {
  const char* what;
  WorkArea workArea;
  int frameWidth;       // left + right
  int frameHeight;      // title bar + bottom border
  int startHeight = 0;  // where the window manager will not make the window shorter
};

TEST(PopupSlide, EndsWithTheClientAreaWholeOnTheWorkAreasCorner) {
  const WorkArea origin{0, 0, 1280, 1000};
  const WorkArea topPanel{0, 32, 1280, 1024};
  const WorkArea leftPanel{60, 0, 1280, 1024};
  const WorkArea rightOfAnother{1920, 0, 3200, 1050};  // primary right of a second monitor
  const SlideCase cases[] = {
      {"origin, no frame", origin, 0, 0},
      {"origin, 20-px frame", origin, 2, 20},
      {"origin, 26-px frame", origin, 2, 26},
      {"origin, 37-px frame", origin, 10, 37},
      {"top panel, 20-px frame", topPanel, 2, 20},
      {"left panel, 37-px frame", leftPanel, 10, 37},
      {"second monitor, 26-px frame", rightOfAnother, 2, 26},
      {"26-px frame, from one row of client area", origin, 2, 26, 27},
      {"37-px frame, from a larger minimum", topPanel, 10, 37, 60},
  };
  for (const SlideCase& c : cases) {
    SCOPED_TRACE(c.what);
    PopupState state;
    state.width = 275 + c.frameWidth;
    startSlide(state, c.workArea, c.startHeight);
    ASSERT_EQ(state.top + state.height, c.workArea.bottom);
    state.phase = Phase::Slide;
    int ticks = 0;
    StepResult last;
    while (state.phase == Phase::Slide && ticks < 1000) {
      last = animationStep(state, c.workArea, c.frameHeight, milliseconds(ticks));
      ++ticks;
      // Growing upwards, the bottom edge stays on the work area's bottom edge.
      ASSERT_EQ(state.top + state.height, c.workArea.bottom);
      ASSERT_EQ(state.height, c.startHeight + ticks);
    }
    EXPECT_EQ(state.phase, Phase::Hold);
    EXPECT_EQ(state.height - c.frameHeight, 154);  // the client area holds the button (bottom at 153)
    EXPECT_EQ(state.left + state.width, c.workArea.right - 1);
    EXPECT_TRUE(last.drawBottomLine);
    EXPECT_EQ(state.holdStart, milliseconds(ticks - 1));
  }
}

TEST(PopupSlide, TakesOneHundredEightyTicksUnderATwentySixPixelFrame) {
  const WorkArea area{0, 0, 1024, 738};
  PopupState state;
  state.width = 277;
  startSlide(state, area);
  state.phase = Phase::Slide;
  for (int tick = 1; tick < 180; ++tick) animationStep(state, area, 26, milliseconds(0));
  EXPECT_EQ(state.phase, Phase::Slide);
  animationStep(state, area, 26, milliseconds(0));
  EXPECT_EQ(state.phase, Phase::Hold);
  EXPECT_EQ(state.top, 738 - 180);
}

}  // namespace
}  // namespace marovia
