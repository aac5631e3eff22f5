#pragma once
// The pop-up's slide, hold and fade as a function of values: one call is one tick of
// its animation timer. No window here; the window applies what changed.
#include <chrono>
#include <cstdint>

#include "core/screen_geometry.h"

namespace marovia {

// Phases of the pop-up: idle before its first start, then slide, hold and fade. A faded
// pop-up stays in the fade phase until the next start.
enum class Phase { Idle, Slide, Hold, Fade };

// The slide ends when the client area is this tall: the button's bottom edge is at 153.
// Under a 26-px frame that is an outer height of 180, reached in 180 ticks.
inline constexpr int kSlideClientHeight = 154;
inline constexpr int kHoldSeconds = 15;  // the hold ends when the seconds field passes this
inline constexpr int kFadeStep = 5;

// The animated state. left, top, width and height are the window's outer bounds in
// screen pixels; holdStart is local time in milliseconds; opacity counts from 0
// (invisible) to 255, and the window is drawn with it once it is layered.
struct PopupState {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  Phase phase = Phase::Idle;
  std::chrono::milliseconds holdStart{0};
  bool layered = false;
  std::uint8_t opacity = 255;
};

struct StepResult {
  bool geometryChanged = false;
  bool opacityChanged = false;
  bool drawBottomLine = false;
  // The fade reached 0: the animation timer goes off and the poller on.
  bool finished = false;
};

// Where a slide begins: at the work area's bottom edge, startHeight tall. That is 0
// without a frame; a window manager that draws a frame will not make the window shorter
// than the frame with one row of client area, and some not shorter than more, so the
// slide starts at the smallest height it allows and the bottom edge stays in place.
void startSlide(PopupState& state, const WorkArea& workArea, int startHeight = 0);

// One animation tick. During the slide the window grows upwards by one pixel with its
// bottom edge on the work area's bottom edge and its right edge one pixel left of the
// work area's right edge; frameHeight is what the window manager's frame and title bar
// add to the client area's height. The slide ends at a client area slideClientHeight
// tall (kSlideClientHeight in the pixels of an unscaled screen).
StepResult animationStep(PopupState& state, const WorkArea& workArea, int frameHeight,
                         std::chrono::milliseconds now, int slideClientHeight = kSlideClientHeight);

// The seconds field (0 to 59) of an elapsed time: minutes and hours are not part of it.
int secondsField(std::chrono::milliseconds elapsed);

}  // namespace marovia
