#pragma once
// The client reads no command line, and lets nothing read one for it. Qt takes options
// from the arguments its application object is made with (-qwindowtitle,
// -qwindowgeometry, -reverse, -style, -platform, -session, ...), and the browser engine
// reads switches from the application's arguments; so the application is made with the
// program's name alone. The engine's own switches come from QTWEBENGINE_CHROMIUM_FLAGS
// (browser/engine_flags.h); its helper processes get a command line of the engine's
// making, and find their program through Qt's installation, not through these.
#include <string>

namespace marovia {

class ProgramArguments {
 public:
  // Keeps argv[0] alone; a process started without one is named "marovia" (the engine
  // refuses to start without a program name).
  ProgramArguments(int argc, const char* const* argv);
  ProgramArguments(const ProgramArguments&) = delete;
  ProgramArguments& operator=(const ProgramArguments&) = delete;

  // What the application object is made with; this must outlive it.
  int& argc() { return m_argc; }
  char** argv() { return m_argv; }

 private:
  std::string m_name;
  int m_argc = 1;
  char* m_argv[2] = {nullptr, nullptr};
};

}  // namespace marovia
