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

constexpr int kEdge = 1 << 30;  // a reservation along a whole edge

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

struct Case {
  const char* what;
  WorkArea screen;
  WorkArea monitor;
  std::vector<Strut> struts;
  std::vector<WorkArea> perMonitor;
  WorkArea expected;
};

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
