#include "core/popup_animation.h"

namespace marovia {

int secondsField(std::chrono::milliseconds elapsed) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  return static_cast<int>(((seconds % 60) + 60) % 60);
}

void startSlide(PopupState& s, const WorkArea& workArea) {
  s.Top = workArea.bottom;
  s.Height = 0;
}

StepResult animationStep(PopupState& s, const WorkArea& workArea, int frameHeight,
                         std::chrono::milliseconds now) {
  StepResult result;
  switch (s.Phase) {
    case kPhaseSlide:
      s.Top -= 1;
      s.Height += 1;
      s.Left = workArea.right - s.Width - 1;
      result.geometryChanged = true;
      if (s.Height - frameHeight >= kSlideClientHeight) {
        result.drawBottomLine = true;
        s.HoldStart = now;
        s.Phase = kPhaseHold;
      }
      break;
    case kPhaseHold:
      result.drawBottomLine = true;
      if (secondsField(now - s.HoldStart) > kHoldSeconds) {
        s.AlphaBlendValue = 255;
        s.Phase = kPhaseFade;
      }
      break;
    case kPhaseFade:
      result.drawBottomLine = true;
      s.AlphaBlend = true;
      s.AlphaBlendValue = static_cast<std::uint8_t>(s.AlphaBlendValue - kFadeStep);
      result.opacityChanged = true;
      result.finished = s.AlphaBlendValue == 0;
      break;
    default:
      break;
  }
  return result;
}

}  // namespace marovia
