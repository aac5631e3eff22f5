#pragma once
// The application object: its title (the title of every standard error report), the
// event loop, and the ways the process ends. The program makes its windows itself, in
// order, and they are destroyed in reverse order when it returns.
#include <QApplication>
#include <string>

class QWidget;

namespace marovia {

// The application title.
const std::string& applicationTitle();

class Application final : public QApplication {
 public:
  Application(int& argc, char** argv);

  void setTitle(const std::string& title);

  // Shows the main window and runs the event loop until it is exited: by terminate(), or
  // by the main window once its close has logged out. Returns 0.
  int run(QWidget& mainWindow);

  // Ends the event loop without asking any window to close, so without the main
  // window's close handler and its logout: used at the end of the desktop session (see
  // event()) and on SIGTERM, SIGINT and SIGHUP.
  void terminate();

  static Application* instance();

 protected:
  // Qt delivers the end of the desktop session (the session manager's Die) to the
  // application as a Quit event, and would answer it by closing every window; here it
  // is answered with terminate(). A save of the session, a checkpoint or the save
  // before a log-out that may still be cancelled, comes as commitDataRequest and
  // saveStateRequest, and ends nothing.
  bool event(QEvent* event) override;

 private:
  void watchTerminationSignals();
};

}  // namespace marovia
