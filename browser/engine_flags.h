#pragma once
// How the client runs its browser engine. Every page the client shows comes from
// its one service, so it trades the engine's defaults (drawing through OpenGL) for less
// memory and a faster start. It keeps the engine's process model: each view has a
// renderer process of its own, so that a page that hangs or crashes takes no other
// view with it (renderer_watchdog.h brings that one back). Sharing one renderer among
// the views of a profile (--renderer-process-limit=1) saved memory but let one page's
// endless script blank all five channels.
//
//   --disable-gpu               with Qt Quick's software scene graph and, on X11,
//                               no OpenGL in the window system integration
//                               (QT_XCB_GL_INTEGRATION=none): pages are drawn and
//                               composited on the CPU, and no OpenGL driver (here
//                               Mesa's llvmpipe, with LLVM: about 60 MB of the
//                               client's memory) is loaded or started. Costs
//                               hardware acceleration: no WebGL, scrolling a large
//                               page costs CPU, and no window of the client can
//                               draw with OpenGL. The client's pages are short
//                               lists and a small table; its own windows are
//                               plain widgets.
//   --js-flags=--max-old-space-size=512
//                               a ceiling of 512 MB on the script heap of each
//                               renderer: a page that allocates without end dies
//                               there, its renderer with it, instead of taking
//                               the machine's memory; the view shows its error
//                               page when it keeps dying (renderer_watchdog.h).
//                               The service's pages use a few MB of it.
//   --lang=zh-CN                the engine's own texts (error pages, form
//                               validation messages, date pickers) in simplified
//                               Chinese whatever the desktop's language, from the
//                               zh-CN catalogue Qt ships with the engine; also the
//                               language that pages see. The texts Qt draws around
//                               the engine (the context menu, the pages' alert and
//                               file dialogs) come from Qt's translations:
//                               installChineseTranslations (translations.h).
//
// Its accessibility (the pages' text and structure for screen readers, over AT-SPI) is
// off on Linux unless QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY is set when the engine
// starts, and it cannot be switched on later: building the pages' accessibility trees
// costs every renderer memory and time. The client sets it when an assistive technology
// is active at start-up (platform/assistive_technology.h); one started later reads the
// client's own windows but not the pages until the client is started again.
//
// Measured figures: docs/PERFORMANCE.md, "Start-up and memory"; what a hang or a crash
// costs the other views: docs/RELIABILITY.md, "A page that hangs or crashes".
#include <string>
#include <string_view>

namespace marovia {

// The switches above, separated by blanks.
inline constexpr std::string_view kEngineSwitches =
    "--disable-gpu --js-flags=--max-old-space-size=512 --lang=zh-CN";

// The engine's command line: the client's switches, then those already in
// `fromEnvironment` (QTWEBENGINE_CHROMIUM_FLAGS), which win where both set the same
// switch.
std::string engineCommandLine(std::string_view fromEnvironment);

// Puts engineCommandLine into QTWEBENGINE_CHROMIUM_FLAGS, selects the software
// scene graph and, unless the environment already chooses one, no OpenGL
// integration for X11; switches the engine's accessibility on when an assistive
// technology is active (QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY already set is left as
// it is: the engine reads only whether it is set). Call once, before the application
// object exists.
void configureBrowserEngine();

// Keeps the engine's expected start-up messages off the terminal; real warnings pass.
// Part of configureBrowserEngine().
void quietenEngineStart();

}  // namespace marovia
