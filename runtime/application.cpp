#include "runtime/application.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QEvent>
#include <QSocketNotifier>
#include <QWidget>
#include <csignal>

#include "runtime/window_fonts.h"

namespace marovia {
namespace {

std::string& titleStorage() {
  static std::string title = "Marovia";
  return title;
}

// SIGTERM (and SIGINT, SIGHUP) is turned into a byte on this socket pair and read on the user-interface
// thread, where the application is told to terminate.
int g_signalSockets[2] = {-1, -1};

extern "C" void OnTerminationSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_signalSockets[0], &byte, 1);
}

}  // namespace

const std::string& applicationTitle() { return titleStorage(); }

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  // Only the main window's completed close ends the process; hiding the last visible
  // window (the login window, the pop-up) must not.
  setQuitOnLastWindowClosed(false);
  setTitle(titleStorage());
  // Every window's text in the client's faces, at the desktop's size: left to the
  // desktop, Chinese would be drawn in whichever CJK face fontconfig ranks first for the
  // user's locale (the Japanese one under C or English locales).
  QFont font = QApplication::font();
  font.setFamilies(sansFont().families());
  font.setStyleHint(QFont::SansSerif);
  setFont(font);
  // commitDataRequest and saveStateRequest are left unanswered: they come with every
  // save of the desktop session, a log-out's that may yet be cancelled included, and
  // the client has nothing to save. The session's real end comes to event().
}

Application* Application::instance() { return static_cast<Application*>(QCoreApplication::instance()); }

void Application::setTitle(const std::string& title) {
  titleStorage() = title;
  setApplicationName(QString::fromStdString(title));
}

int Application::run(QWidget& mainWindow) {
  // After the windows exist: the browser engine installs handlers of its own while it
  // starts, and ours must be the last word on SIGTERM.
  watchTerminationSignals();
  mainWindow.show();
  exec();
  return 0;
}

// exit(), not quit(): quit() would first ask every window to close, and the main
// window's close handler must not run on this road.
void Application::terminate() { exit(0); }

bool Application::event(QEvent* event) {
  // On X11 the session manager's Die arrives here (as does quit(), which nothing in the
  // client calls). QApplication::event() would close every top-level window, and the
  // main window's close handler would start a logout and refuse to close.
  if (event->type() == QEvent::Quit) {
    terminate();
    event->accept();
    return true;
  }
  return QApplication::event(event);
}

void Application::watchTerminationSignals() {
  if (g_signalSockets[0] >= 0) return;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalSockets) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalSockets[1], QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [this] {
    char byte;
    [[maybe_unused]] const ssize_t n = ::read(g_signalSockets[1], &byte, 1);
    terminate();
  });
  struct sigaction action = {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace marovia
