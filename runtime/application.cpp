#include "runtime/application.h"

#include <QSessionManager>
#include <QSocketNotifier>
#include <QWidget>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace marovia {
namespace {

std::string& TitleStorage() {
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

const std::string& applicationTitle() { return TitleStorage(); }

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  // Only the main window's completed close ends the process; hiding the last visible
  // window (the login window, the pop-up) must not.
  setQuitOnLastWindowClosed(false);
  SetTitle(TitleStorage());
  // The end of the desktop session terminates the application without the main
  // window's close handler: no logout is sent.
  connect(this, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { Terminate(); });
}

Application::~Application() { DestroyForms(); }

Application* Application::Instance() { return static_cast<Application*>(QCoreApplication::instance()); }

void Application::SetTitle(const std::string& title) {
  TitleStorage() = title;
  setApplicationName(QString::fromStdString(title));
}

void Application::Adopt(std::unique_ptr<QWidget> window, std::function<void()> destroyHandler,
                         std::function<void()> clearReference) {
  m_forms.push_back({std::move(window), std::move(destroyHandler), std::move(clearReference)});
}

int Application::Run() {
  // After the windows exist: the browser engine installs handlers of its own while
  // it starts, and ours must be the last word on SIGTERM.
  WatchTerminationSignals();
  if (!m_forms.empty()) m_forms.front().window->show();
  exec();
  DestroyForms();
  return 0;
}

// exit(), not quit(): quit() would first ask every window to close, and the main
// window's close handler must not run on this road.
void Application::Terminate() { exit(0); }

void Application::DestroyForms() {
  while (!m_forms.empty()) {
    Form form = std::move(m_forms.back());
    m_forms.pop_back();
    form.destroyHandler();
    form.window.reset();
    form.clearReference();
  }
}

void Application::WatchTerminationSignals() {
  if (g_signalSockets[0] >= 0) return;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalSockets) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalSockets[1], QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [this] {
    char byte;
    [[maybe_unused]] const ssize_t n = ::read(g_signalSockets[1], &byte, 1);
    Terminate();
  });
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace marovia
