#pragma once
// How the client runs its browser engine. Every page the client shows comes from
// its one service, so it trades the engine's defaults (a renderer process per
// view, drawing through OpenGL) for less memory and a faster start:
//
//   --renderer-process-limit=1  one renderer process per profile, so two in all
//                               (the channel views with the hidden quotes window,
//                               and the quotes tab) instead of one per view. Costs
//                               the isolation between views: a page that hangs or
//                               crashes takes the other views of its profile with
//                               it, and pages of different sites would share a
//                               process (the views only ever show the service).
//   --disable-gpu               with Qt Quick's software scene graph: pages are
//                               drawn and composited on the CPU, and no OpenGL
//                               driver (here Mesa's llvmpipe, with LLVM) is loaded
//                               or started. Costs hardware acceleration: no WebGL,
//                               and scrolling a large page costs CPU. The client's
//                               pages are short lists and a small table.
//
// Measured figures: docs/PERFORMANCE.md, "Start-up and memory".
#include <string>
#include <string_view>

namespace marovia {

// The switches above, separated by blanks.
inline constexpr std::string_view kEngineSwitches = "--renderer-process-limit=1 --disable-gpu";

// The engine's command line: the client's switches, then those already in
// `fromEnvironment` (QTWEBENGINE_CHROMIUM_FLAGS), which win where both set the same
// switch.
std::string EngineCommandLine(std::string_view fromEnvironment);

// Puts EngineCommandLine into QTWEBENGINE_CHROMIUM_FLAGS and selects the software
// scene graph. Call once, before the application object exists.
void ConfigureBrowserEngine();

}  // namespace marovia
