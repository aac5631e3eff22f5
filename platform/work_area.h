#pragma once
// Where the desktop's work area of the primary monitor is: the monitor minus the panels
// and docks that reserve space on it.
#include "core/screen_geometry.h"

namespace marovia {

class WorkAreaSource {
 public:
  virtual ~WorkAreaSource() = default;
  // In the windows' logical pixels; read afresh at every call.
  virtual WorkArea current() const = 0;
  // The same in the screen's device pixels (the same as current() on an unscaled screen).
  virtual WorkArea currentDevice() const { return current(); }
};

// The primary monitor's work area on this desktop: from the X server's docks and window
// manager where there is one, else the screen's available geometry.
const WorkAreaSource& primaryScreenWorkArea();

}  // namespace marovia
