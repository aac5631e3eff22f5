// The primary monitor's work area from the docks' reservations and the window manager's
// per-monitor work areas; the choice of the Qt platform in a Wayland session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/work_area.h"
#include "platform/x11_desktop.h"

namespace marovia {
namespace {

// Used as the default range end, so a helper called with only a thickness reserves along the whole
// of any screen's edge.
constexpr int kEdge = 1 << 30;  // a reservation along a whole edge

// Each helper fills one edge's thickness and its start and end along that edge, and leaves the
// other fields at Strut's defaults. The cases pass 0 to width−1, for example 0 to 1279 on a
// 1280-wide screen, for a full-length range.
Strut Top(int thickness, int startX = 0, int endX = kEdge) {
  Strut s;
  s.top = thickness, s.topStartX = startX, s.topEndX = endX;
  return s;
}
Strut Bottom(int thickness, int startX = 0, int endX = kEdge) {
  Strut s;
  s.bottom = thickness, s.bottomStartX = startX, s.bottomEndX = endX;
  return s;
}
Strut Left(int thickness, int startY = 0, int endY = kEdge) {
  Strut s;
  s.left = thickness, s.leftStartY = startY, s.leftEndY = endY;
  return s;
}
Strut Right(int thickness, int startY = 0, int endY = kEdge) {
  Strut s;
  s.right = thickness, s.rightStartY = startY, s.rightEndY = endY;
  return s;
}

// WorkArea is read here as left, top, right, bottom: {1920, 0, 3200, 1024} is a 1280 × 1024
// monitor at x = 1920. screen is the whole X screen, monitor the primary, and perMonitor the
// window manager's own areas.
struct Case {
  const char* what;
  WorkArea screen;
  WorkArea monitor;
  std::vector<Strut> struts;
  std::vector<WorkArea> perMonitor;
  WorkArea expected;
};

// A strut's thickness is measured from the screen's edge, not the monitor's. The 200-px bottom
// strut covers y 1000 to 1200, which cuts the primary's bottom from 1024 to 1000. The other
// monitor's left dock spans only x 0 to 64 and leaves the primary alone. When perMonitor is given,
// the primary's own entry wins and Top(500) is ignored. A reservation that would cover the whole
// monitor falls back to the full monitor.
TEST(PrimaryWorkArea, IsThePrimaryMonitorLessTheDocksThatReachIntoIt) {
  const WorkArea single{0, 0, 1280, 1024};
  // Two monitors side by side, the primary on the right; the left one is taller.
  const WorkArea both{0, 0, 3200, 1200};
  const WorkArea primaryRight{1920, 0, 3200, 1024};
  const std::vector<Case> cases{
      {"no dock", single, single, {}, {}, single},
      {"bottom panel", single, single, {Bottom(40)}, {}, {0, 0, 1280, 984}},
      {"top panel", single, single, {Top(32, 0, 1279)}, {}, {0, 32, 1280, 1024}},
      {"left dock", single, single, {Left(48, 0, 1023)}, {}, {48, 0, 1280, 1024}},
      {"top and right", single, single, {Top(24), Right(60)}, {}, {0, 24, 1220, 1024}},
      {"panel on the other monitor only", both, primaryRight, {Bottom(30, 0, 1919)}, {}, primaryRight},
      {"panel along the whole top", both, primaryRight, {Top(28, 0, 3199)}, {}, {1920, 28, 3200, 1024}},
      // The bottom of the whole screen is the taller left monitor's: a 200-px reservation
      // there reaches 24 px into the primary.
      {"screen-bottom strut across both",
       both,
       primaryRight,
       {Bottom(200, 0, 3199)},
       {},
       {1920, 0, 3200, 1000}},
      {"left dock of the other monitor", both, primaryRight, {Left(64, 0, 1199)}, {}, primaryRight},
      {"the window manager's own areas",
       both,
       primaryRight,
       {Top(500)},
       {{0, 0, 1920, 1170}, {1920, 30, 3200, 1024}},
       {1920, 30, 3200, 1024}},
      {"a reservation that would leave nothing", single, single, {Top(1024)}, {}, single},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(primaryWorkArea({c.screen, c.monitor, c.struts, c.perMonitor}), c.expected);
  }
}

// A scaled screen: what X says in device pixels, seen by the windows in logical pixels,
// and where the main window (805 x 567 at 265, 156 under a 4/30/4/4 frame) lands there.
TEST(ScaledDesktop, TheMainWindowLandsInsideTheWorkArea) {
  struct ScaleCase {
    const char* what;
    double scale;
    WorkArea device;  // the screen, one monitor at the origin unless said
    std::vector<Strut> struts;
    WorkArea logicalArea;
    WindowGeometry window;
  };
  const FrameExtents frame{4, 30, 4, 4};
  const WindowGeometry design{265, 156, 805, 567};
  const std::vector<ScaleCase> cases = {
      {"1x, 1920 x 1080, panel at the bottom",
       1.0,
       {0, 0, 1920, 1080},
       {Bottom(40)},
       {0, 0, 1920, 1040},
       design},
      {"1.5x, 1920 x 1080 (1280 x 720), panel on top",
       1.5,
       {0, 0, 1920, 1080},
       {Top(48)},
       {0, 32, 1280, 720},
       {265, 119, 805, 567}},
      {"1.5x, a 32-px panel is 21.3 logical px: the area keeps whole pixels",
       1.5,
       {0, 0, 1920, 1080},
       {Top(32)},
       {0, 22, 1280, 720},
       {265, 119, 805, 567}},
      {"2x, 2560 x 1600 (1280 x 800), panel at the bottom",
       2.0,
       {0, 0, 2560, 1600},
       {Bottom(64)},
       {0, 0, 1280, 768},
       design},
      {"2x, 2560 x 1440 (1280 x 720), panel on top",
       2.0,
       {0, 0, 2560, 1440},
       {Top(54)},
       {0, 27, 1280, 720},
       {265, 119, 805, 567}},
      {"1.25x, 1366 x 768: smaller than the window",
       1.25,
       {0, 0, 1366, 768},
       {Bottom(30)},
       {0, 0, 1092, 590},
       {265, 0, 805, 556}},
      {"1x, primary right of another monitor",
       1.0,
       {1920, 0, 3200, 1024},
       {},
       {1920, 0, 3200, 1024},
       {1920, 156, 805, 567}},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The device work area is scaled about the screen's origin and its edges are rounded inward. A
    // 48-px top panel at 1.5x becomes top 32; 32 px gives 21.3, which rounds up to 22.
    const WorkArea device = primaryWorkArea({c.device, c.device, c.struts, {}});
    const WorkArea logical = logicalArea(device, c.device.left, c.device.top, c.scale);
    EXPECT_EQ(logical, c.logicalArea);
    // The window keeps its place if its framed size fits and is moved up or left only as needed.
    // At 2x with a 27-px panel, 156 + 30 + 567 + 4 = 757 exceeds 720, so the top becomes 720 − 601
    // = 119. At 1.25x the area is 590 high, so the height shrinks to 590 − 34 = 556 at top 0.
    const WindowGeometry placed = fitIntoWorkArea(design, frame, logical);
    EXPECT_EQ(placed, c.window);
    EXPECT_GE(placed.left, logical.left);
    EXPECT_GE(placed.top, logical.top);
    // These bounds count the frame, so a placement that fits only without its decorations fails.
    EXPECT_LE(placed.top + frame.top + placed.height + frame.bottom, logical.bottom);
    EXPECT_LE(placed.left + frame.left + placed.width + frame.right, logical.right);
  }
}

// Logical rectangles of a screen in device pixels and back, around the screen's origin.
TEST(ScaledDesktop, RectanglesConvertAroundTheScreensOrigin) {
  EXPECT_EQ(deviceRectangle({0, 0, 1280, 720}, 0, 0, 1.5), (WorkArea{0, 0, 1920, 1080}));
  // The offset from the origin is scaled: (2880 − 1920) × 2 + 1920 = 3840, and 540 × 2 = 1080.
  EXPECT_EQ(deviceRectangle({1920, 0, 2880, 540}, 1920, 0, 2.0), (WorkArea{1920, 0, 3840, 1080}));
  EXPECT_EQ(logicalArea({1920, 0, 3840, 1080}, 1920, 0, 2.0), (WorkArea{1920, 0, 2880, 540}));
  // Inward rounding shows on both sides: 33 / 1.5 = 22 exactly, while 1919 / 1.5 = 1279.3 rounds
  // down to 1279.
  EXPECT_EQ(logicalArea({0, 33, 1919, 1080}, 0, 0, 1.5), (WorkArea{0, 22, 1279, 720}));
}

// From the cases, either XDG_SESSION_TYPE=wayland or a set WAYLAND_DISPLAY is enough to get xcb. A
// platform the user already chose is left untouched.
TEST(PreferX11OnWayland, ChoosesXcbOnlyInAWaylandSessionWithNoPlatformChosen) {
  struct EnvCase {
    const char* what;
    const char* session;
    const char* waylandDisplay;
    const char* platform;
    const char* expected;
  };
  const EnvCase cases[] = {
      {"X11 session", "x11", nullptr, nullptr, nullptr},
      {"Wayland session", "wayland", "wayland-0", nullptr, "xcb"},
      {"Wayland display only", nullptr, "wayland-0", nullptr, "xcb"},
      {"session type only", "wayland", nullptr, nullptr, "xcb"},
      {"user chose wayland", "wayland", "wayland-0", "wayland", "wayland"},
      {"user chose offscreen", nullptr, "wayland-0", "offscreen", "offscreen"},
  };
  const auto put = [](const char* name, const char* value) {
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  };
  // Every case sets all three variables, so nothing carries over from the case before.
  for (const EnvCase& c : cases) {
    SCOPED_TRACE(c.what);
    put("XDG_SESSION_TYPE", c.session);
    put("WAYLAND_DISPLAY", c.waylandDisplay);
    put("QT_QPA_PLATFORM", c.platform);
    preferX11OnWayland();
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    EXPECT_EQ(platform ? std::optional<std::string>(platform) : std::nullopt,
              c.expected ? std::optional<std::string>(c.expected) : std::nullopt);
  }
}

}  // namespace
}  // namespace marovia
