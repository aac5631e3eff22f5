/*
 * Each call advances the pop-up's state by one tick. The slide grows the window upwards until the
 * client area reaches its target height. The hold waits on the seconds field, and the fade then
 * lowers the opacity to zero.
 */
#include "core/popup_animation.h"

namespace marovia {

int secondsField(std::chrono::milliseconds elapsed) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  // Adding 60 before the second modulo keeps a negative elapsed time in range: -1 s gives ((-1 %
  // 60) + 60) % 60 = 59.
  return static_cast<int>(((seconds % 60) + 60) % 60);
}

void startSlide(PopupState& s, const WorkArea& workArea, int startHeight) {
  s.height = startHeight;
  s.top = workArea.bottom - startHeight;
}

StepResult animationStep(PopupState& s, const WorkArea& workArea, int frameHeight,
                         std::chrono::milliseconds now, int slideClientHeight) {
  StepResult result;
  switch (s.phase) {
    case Phase::Slide:
      s.top -= 1;
      s.height += 1;
      s.left = workArea.right - s.width - 1;
      result.geometryChanged = true;
      if (s.height - frameHeight >= slideClientHeight) {
        result.drawBottomLine = true;
        s.holdStart = now;
        s.phase = Phase::Hold;
      }
      break;
    case Phase::Hold:
      result.drawBottomLine = true;
      // The hold ends on the first tick whose seconds field is 16 or more.
      if (secondsField(now - s.holdStart) > kHoldSeconds) {
        s.opacity = 255;
        s.phase = Phase::Fade;
      }
      break;
    case Phase::Fade:
      result.drawBottomLine = true;
      s.layered = true;
      // Starting from 255 in steps of 5, the opacity reaches exactly 0 after 51 fade ticks, which
      // is when finished is set.
      s.opacity = static_cast<std::uint8_t>(s.opacity - kFadeStep);
      result.opacityChanged = true;
      result.finished = s.opacity == 0;
      break;
    default:
      break;
  }
  return result;
}

}  // namespace marovia
