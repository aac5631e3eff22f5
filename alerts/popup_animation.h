#pragma once
// The pop-up's slide, hold and fade as a function of values: one call is one tick of
// its animation timer. No window here; the window applies what changed.
#include <chrono>
#include <cstdint>

#include "platform/work_area.h"

namespace marovia {

// Phases of the pop-up.
enum : int { kPhaseIdle = 0, kPhaseSlide = 1, kPhaseHold = 2, kPhaseFade = 3 };

inline constexpr int kSlideHeight = 180;  // outer height at the end of the slide
inline constexpr int kHoldSeconds = 15;   // the hold ends when the seconds field passes this
inline constexpr int kFadeStep = 5;

// The animated state. Left, Top, Width and Height are the window's outer bounds in
// screen pixels; HoldStart is local time in milliseconds.
struct PopupState {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  int Phase = kPhaseIdle;
  std::chrono::milliseconds HoldStart{0};
  bool AlphaBlend = false;
  std::uint8_t AlphaBlendValue = 255;
};

struct StepResult {
  bool geometryChanged = false;
  bool opacityChanged = false;
  bool drawBottomLine = false;
  // The fade reached 0: the animation timer goes off and the poller on.
  bool finished = false;
};

// One animation tick. The work area's width and height are used as screen
// coordinates, its origin is not added.
StepResult AnimationStep(PopupState& state, const WorkArea& workArea, std::chrono::milliseconds now);

// The seconds field (0 to 59) of an elapsed time: minutes and hours are not part of it.
int SecondsField(std::chrono::milliseconds elapsed);

}  // namespace marovia
