// The client the session-end tests start: the application object and one window whose
// close handler, like the main window's, refuses the close (there it starts the
// logout). It writes "ready" once the event loop runs, "close handler" whenever the
// close handler runs, and writes back every line it reads on standard input.
#include <unistd.h>

#include <QCloseEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "runtime/application.h"

namespace {

void say(const char* text, std::size_t size) {
  std::fwrite(text, 1, size, stdout);
  std::fflush(stdout);
}

class Window final : public QWidget {
 protected:
  void closeEvent(QCloseEvent* event) override {
    say("close handler\n", 14);
    event->ignore();
  }
};

}  // namespace

int main(int argc, char** argv) {
  marovia::Application application(argc, argv);
  Window window;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&input] {
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n > 0) {
      say(buffer, static_cast<std::size_t>(n));
    } else {
      input.setEnabled(false);
    }
  });
  QTimer::singleShot(0, [] { say("ready\n", 6); });
  return application.run(window);
}
