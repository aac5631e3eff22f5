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

  // Shows the main window and runs the event loop until terminate(); returns 0.
  int run(QWidget& mainWindow);

  // Ends the event loop without asking any window to close: used by the main window's
  // completed close, by the end of the desktop session and by SIGTERM, SIGINT and
  // SIGHUP (the last ones without the main window's close handler, so no logout).
  void terminate();

  static Application* instance();

 private:
  void watchTerminationSignals();
};

}  // namespace marovia
