#pragma once
// The desktop work area of the primary screen (the screen minus panels and docks).

namespace marovia {

struct WorkArea {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

class IWorkAreaSource {
 public:
  virtual ~IWorkAreaSource() = default;
  // Read afresh at every call.
  virtual WorkArea Get() const = 0;
};

// The primary screen's available geometry, from Qt.
const IWorkAreaSource& PrimaryScreenWorkArea();

}  // namespace marovia
